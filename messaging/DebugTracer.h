// Debug tracer. Tracing is compiled out: DebugTrace does nothing, and the
// reference count only keeps the trace buffer alive between the first
// StartDebugTracer and the last EndDebugTracer.
#pragma once

#include "CriticalSection.h"

// 4096-byte trace buffer and its lock; both null while the count is 0.
extern char* pTraceBuffer_G;
extern CSCriticalSection* pDebugTracerCS_G;
extern int iDebugTracerRefCnt_G;

// Creates the buffer and its lock when neither exists and adds 1 to the count.
void StartDebugTracer();
// Subtracts 1 (never below 0); deletes both when the count was 1 or less.
void EndDebugTracer();
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
