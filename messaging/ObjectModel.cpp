#include "ObjectModel.h"

#include <mutex>

#include "CriticalSection.h"

CSCriticalSection* pCSObjectModel_G = nullptr;
int iObjectModelRefCnt_G = 0;

namespace {
// Guards the start count and the creation and deletion of the lock.
std::mutex& ObjectModelMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

void ObjectIntf::AddReference() {
    m_iRefCount.fetch_add(1, std::memory_order_relaxed);
}

void ObjectIntf::ReleaseReference() {
    // acq_rel: every earlier use of the object happens before its deletion.
    if (m_iRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1 < 1) delete this;
}

void ObjectModelStartup() {
    std::lock_guard<std::mutex> guard(ObjectModelMutex());
    if (!pCSObjectModel_G) pCSObjectModel_G = new CSCriticalSection();
    ++iObjectModelRefCnt_G;
}

void ObjectModelShutdown() {
    std::lock_guard<std::mutex> guard(ObjectModelMutex());
    const int before = iObjectModelRefCnt_G;
    if (iObjectModelRefCnt_G > 0) --iObjectModelRefCnt_G;
    if (before <= 1) {
        delete pCSObjectModel_G;
        pCSObjectModel_G = nullptr;
    }
}
