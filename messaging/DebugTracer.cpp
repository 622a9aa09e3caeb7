#include "DebugTracer.h"

#include <mutex>

char* pTraceBuffer_G = nullptr;
CSCriticalSection* pDebugTracerCS_G = nullptr;
int iDebugTracerRefCnt_G = 0;

namespace {
// Connection managers may be built and destroyed on different threads at
// once; this keeps the count and the two objects consistent.
std::mutex debugTracerMutex;
const int kTraceBufferSize = 4096;
}  // namespace

void StartDebugTracer()
{
    std::lock_guard<std::mutex> guard(debugTracerMutex);
    if (!pTraceBuffer_G && !pDebugTracerCS_G) {
        pTraceBuffer_G = new char[kTraceBufferSize]();
        pDebugTracerCS_G = new CSCriticalSection();
    }
    ++iDebugTracerRefCnt_G;
}

void EndDebugTracer()
{
    std::lock_guard<std::mutex> guard(debugTracerMutex);
    int previous = iDebugTracerRefCnt_G;
    if (iDebugTracerRefCnt_G > 0)
        --iDebugTracerRefCnt_G;
    if (previous <= 1) {
        delete[] pTraceBuffer_G;
        pTraceBuffer_G = nullptr;
        delete pDebugTracerCS_G;
        pDebugTracerCS_G = nullptr;
    }
}

void DebugTrace(const char*, ...)
{
}
