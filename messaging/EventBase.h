// Waitable objects: the native event that CThreadBase::WaitForEvents polls,
// and the pipe-based manual-reset event.
#pragma once

#include "CriticalSection.h"

// The native event behind every waitable object.
struct tagLINUX_EVENT_HANDLE {
    int fd;         // descriptor to poll (negative: never fires)
    short events;   // poll mask asked for
    short revents;  // poll result handed to the owner; the owner reads and clears it
    short pending;  // poll result kept for a later wait
};
typedef tagLINUX_EVENT_HANDLE LINUX_EVENT_HANDLE;

// Holds an object's native event. WaitForEvents writes its results into the
// handle returned by GetNativeEvent, so they stay with the owning object.
class CSEventBase {
public:
    CSEventBase();
    virtual ~CSEventBase();

    LINUX_EVENT_HANDLE* GetNativeEvent() { return &m_NativeEvent; }
    const LINUX_EVENT_HANDLE* GetNativeEvent() const { return &m_NativeEvent; }
    void SetNativeEvent(const LINUX_EVENT_HANDLE& nativeEvent) { m_NativeEvent = nativeEvent; }

    CSEventBase(const CSEventBase&) = delete;
    CSEventBase& operator=(const CSEventBase&) = delete;

private:
    LINUX_EVENT_HANDLE m_NativeEvent;
};

// A manual-reset event over a pipe. Set puts one byte into the pipe (never
// more than one), Reset drains it; the native event polls the read end.
// Every operation holds the event's own lock. The event also remembers under
// that lock whether its byte is in the pipe, so IsSet needs no system call
// and Set and Reset make one only when the state changes.
class CWaitEvent : public CSEventBase {
public:
    // Poll mask of the read end: POLLIN|POLLPRI|POLLERR|POLLHUP.
    static constexpr short WAIT_EVENT_MASK = 27;

    // Throws CSystemException when the pipe cannot be created or its read
    // end cannot be made non-blocking.
    explicit CWaitEvent(bool set = false);
    ~CWaitEvent() override;

    virtual void Set();
    virtual void Reset();
    virtual bool IsSet();

private:
    CSCriticalSection m_CS;
    int m_iWriteFd;
    // True while the pipe holds its byte; guarded by m_CS. Only Set writes to
    // the pipe and only Reset reads from it, so this always matches the pipe.
    bool m_bSet;
};
