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
    : m_iWriteFd(-1)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw CSystemException();

    int flags = fcntl(fds[0], F_GETFL);
    if (flags == -1 || fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) == -1) {
        int error = errno;
        close(fds[0]);
        close(fds[1]);
        throw CSystemException(error);
    }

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
    pollfd pfd;
    pfd.fd = GetNativeEvent()->fd;
    pfd.events = POLLIN;
    pfd.revents = 0;
    int rc;
    do {
        rc = poll(&pfd, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (pfd.revents & POLLIN) != 0;
}

void CWaitEvent::Set()
{
    CCriticalSectionProtectScope scope(&m_CS);
    if (IsSet())
        return;
    const char byte = '1';
    while (write(m_iWriteFd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void CWaitEvent::Reset()
{
    CCriticalSectionProtectScope scope(&m_CS);
    char buffer[16];
    for (;;) {
        ssize_t n = read(GetNativeEvent()->fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 1)
            break;
    }
}
