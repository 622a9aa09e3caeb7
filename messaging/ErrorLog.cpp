#include "ErrorLog.h"

#include <cstdarg>
#include <cstdio>

#include "CriticalSection.h"

CErrorLoggerIntf::~CErrorLoggerIntf() = default;

CErrorLoggerIntf* pErrorLogger_G = nullptr;

namespace {

char pErrorLoggerBuffer_G[4096];

// The log's lock. Built on first use and never destroyed, so it can be used
// from static initialisers and by threads that log while the process exits.
CSCriticalSection& ErrorLoggerCS_G()
{
    static CSCriticalSection* cs = new CSCriticalSection();
    return *cs;
}

}  // namespace

void SetErrorLogger(CErrorLoggerIntf* logger)
{
    CCriticalSectionProtectScope scope(&ErrorLoggerCS_G());
    pErrorLogger_G = logger;
}

void LogError(const char* format, ...)
{
    CCriticalSectionProtectScope scope(&ErrorLoggerCS_G());
    if (!pErrorLogger_G)
        return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(pErrorLoggerBuffer_G, sizeof(pErrorLoggerBuffer_G), format, args);
    va_end(args);
    if (n < 0)
        pErrorLoggerBuffer_G[0] = '\0';
    pErrorLoggerBuffer_G[sizeof(pErrorLoggerBuffer_G) - 1] = '\0';
    pErrorLogger_G->WriteErrorText(pErrorLoggerBuffer_G);
}
