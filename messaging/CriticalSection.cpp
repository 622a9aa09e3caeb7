/*
 * Wraps a recursive pthread mutex and pairs Lock with Unlock through a scoped holder, so leaving
 * the scope by return or exception still releases it.
 */
#include "CriticalSection.h"

CSCriticalSection::CSCriticalSection()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // With the default type, a nested Lock by the owning thread could deadlock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_hMutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CSCriticalSection::~CSCriticalSection()
{
    pthread_mutex_destroy(&m_hMutex);
}

void CSCriticalSection::Lock()
{
    pthread_mutex_lock(&m_hMutex);
}

void CSCriticalSection::Unlock()
{
    pthread_mutex_unlock(&m_hMutex);
}

CCriticalSectionProtectScope::CCriticalSectionProtectScope(CSCriticalSection* criticalSection)
    : m_pCS(criticalSection)
{
    if (m_pCS)
        m_pCS->Lock();
}

CCriticalSectionProtectScope::~CCriticalSectionProtectScope()
{
    if (m_pCS)
        m_pCS->Unlock();
}
