// Recursive lock and its scoped holder.
#pragma once

#include <pthread.h>

// A recursive POSIX mutex: the thread that holds it may lock it again; each
// Lock needs its Unlock.
class CSCriticalSection {
public:
    CSCriticalSection();
    virtual ~CSCriticalSection();

    virtual void Lock();
    virtual void Unlock();

    CSCriticalSection(const CSCriticalSection&) = delete;
    CSCriticalSection& operator=(const CSCriticalSection&) = delete;

private:
    pthread_mutex_t m_hMutex;
};

// Locks the section for the lifetime of the holder. A null section is allowed
// and makes the holder do nothing.
class CCriticalSectionProtectScope {
public:
    explicit CCriticalSectionProtectScope(CSCriticalSection* criticalSection);
    virtual ~CCriticalSectionProtectScope();

    CCriticalSectionProtectScope(const CCriticalSectionProtectScope&) = delete;
    CCriticalSectionProtectScope& operator=(const CCriticalSectionProtectScope&) = delete;

private:
    CSCriticalSection* m_pCS;
};
