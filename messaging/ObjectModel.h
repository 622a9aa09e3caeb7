// Reference-counted objects and their owning handle.
//
// Every message, buffer, socket wrapper and connected object derives from
// ObjectIntf (as a virtual base, so an object implementing several interfaces
// has one count) and is held through CSmartPointer. Counts are atomic, so
// they may change on any thread without a lock.
#pragma once

#include <atomic>

class CSCriticalSection;

class ObjectIntf {
public:
    ObjectIntf() : m_iRefCount(0) {}
    virtual ~ObjectIntf() {}

    // Adds one reference.
    virtual void AddReference();
    // Drops one reference and deletes the object when none is left.
    virtual void ReleaseReference();

    ObjectIntf(const ObjectIntf&) = delete;
    ObjectIntf& operator=(const ObjectIntf&) = delete;

private:
    friend class CObjectIntfTesting;
    // Current count (tests read it through CObjectIntfTesting).
    int GetReferenceCount() const { return m_iRefCount.load(std::memory_order_relaxed); }

    std::atomic<int> m_iRefCount;
};

// Holds one object and one reference to it. Copying adds a reference,
// assigning releases the old object and adds one to the new.
template <class T>
class CSmartPointer {
public:
    CSmartPointer() : m_pObject(nullptr) {}
    CSmartPointer(T* object) : m_pObject(object) { AddRef(); }
    CSmartPointer(const CSmartPointer& other) : m_pObject(other.m_pObject) { AddRef(); }
    template <class U>
    CSmartPointer(const CSmartPointer<U>& other) : m_pObject(other.Get()) { AddRef(); }
    ~CSmartPointer() { Release(); }

    CSmartPointer& operator=(T* object) {
        if (object != m_pObject) {
            T* old = m_pObject;
            m_pObject = object;
            AddRef();
            if (old) old->ReleaseReference();
        }
        return *this;
    }
    CSmartPointer& operator=(const CSmartPointer& other) { return *this = other.m_pObject; }
    template <class U>
    CSmartPointer& operator=(const CSmartPointer<U>& other) { return *this = other.Get(); }

    // Drops the held object (if any); the handle is null afterwards.
    void Release() {
        T* old = m_pObject;
        m_pObject = nullptr;
        if (old) old->ReleaseReference();
    }

    T* Get() const { return m_pObject; }
    bool IsNull() const { return m_pObject == nullptr; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    operator T*() const { return m_pObject; }

private:
    void AddRef() {
        if (m_pObject) m_pObject->AddReference();
    }

    T* m_pObject;
};

// Process-wide object-model lock and its start count. Each connection manager
// starts the object model in its constructor and shuts it down in its
// destructor; the lock lives while the count is above 0.
extern CSCriticalSection* pCSObjectModel_G;
extern int iObjectModelRefCnt_G;

void ObjectModelStartup();
void ObjectModelShutdown();
