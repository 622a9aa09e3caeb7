#include "EventBase.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "ExceptionBase.h"

static_assert(CWaitEvent::WAIT_EVENT_MASK == (POLLIN | POLLPRI | POLLERR | POLLHUP),
              "wait event mask");

CSEventBase::CSEventBase()
{
    m_NativeEvent.fd = -1;
    m_NativeEvent.events = 0;
    m_NativeEvent.revents = 0;
    m_NativeEvent.pending = 0;
}

CSEventBase::~CSEventBase() = default;

CWaitEvent::CWaitEvent(bool set)
    : m_iWriteFd(-1), m_bSet(false)
{
    // Both ends non-blocking in one call: the read end must never block a
    // Reset, and the write end never holds more than one byte anyway.
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        throw CSystemException();

    LINUX_EVENT_HANDLE handle;
    handle.fd = fds[0];
    handle.events = WAIT_EVENT_MASK;
    handle.revents = 0;
    handle.pending = 0;
    SetNativeEvent(handle);
    m_iWriteFd = fds[1];

    if (set)
        Set();
}

CWaitEvent::~CWaitEvent()
{
    close(GetNativeEvent()->fd);
    close(m_iWriteFd);
}

bool CWaitEvent::IsSet()
{
    CCriticalSectionProtectScope scope(&m_CS);
    return m_bSet;
}

void CWaitEvent::Set()
{
    CCriticalSectionProtectScope scope(&m_CS);
    if (m_bSet)
        return;
    const char byte = '1';
    ssize_t n;
    do {
        n = write(m_iWriteFd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    m_bSet = n == 1;
}

void CWaitEvent::Reset()
{
    CCriticalSectionProtectScope scope(&m_CS);
    if (!m_bSet)
        return;
    // The pipe holds one byte: a read that returns less than the buffer's
    // size has emptied it.
    char buffer[16];
    for (;;) {
        ssize_t n = read(GetNativeEvent()->fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < static_cast<ssize_t>(sizeof(buffer)))
            break;
    }
    m_bSet = false;
}
