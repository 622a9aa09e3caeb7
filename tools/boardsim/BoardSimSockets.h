// What the simulated service's two halves share (private to the library):
// the record of one client connection, and two small descriptor helpers.
//
// BoardSimSockets.cpp is the socket I/O engine (the I/O thread, listening,
// accepting, reading frames, sending, closing, the discovery socket);
// BoardSim.cpp is the service model (the reply table, the checks of what a
// client sends, replies, events, streams, the log, the timer thread and the
// port file). A connection record is made and closed by the I/O thread and
// kept in CBoardSim::m_mConnections (under m_mutex); its descriptor and its
// outgoing queue are written only under its own mWrite, so any thread may
// queue on it while the I/O thread writes to it or closes it.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "BoardSim.h"

namespace boardsim {

struct CBoardSim::SConnection {
    int iId = 0;
    int iFd = -1;  // written only by the I/O thread, under mWrite
    std::mutex mWrite;
    Bytes in;
    // Outgoing queue, under mWrite: whole frames in the order they were
    // queued, of which the first uOutSent bytes are on the wire already.
    Bytes out;
    size_t uOutSent = 0;
    // When the socket last took bytes of the queue (or the empty queue got
    // some), under mWrite: the measure of a reader that takes nothing.
    std::chrono::steady_clock::time_point lastTaken;
    bool bSendFailed = false;  // a send failed: the I/O thread closes it, under mWrite
    bool bFirstFrame = true;
    bool bRegistered = false;
};

inline void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

inline std::string Errno(const char* what) { return std::string(what) + ": " + strerror(errno); }

}  // namespace boardsim
