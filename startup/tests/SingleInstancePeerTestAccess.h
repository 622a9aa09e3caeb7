// Test access to a single-instance peer's private state: the full paths of
// its socket and its lock file, for the single-instance tests, their peer
// program and the program tests that hold or read the lock themselves.
#pragma once

#include "QtSingleApplication.h"

class CSingleInstancePeerTesting {
public:
    static QString SocketPath(const CSingleInstancePeer& peer) { return peer.m_qsSocketPath; }
    static QString LockFilePath(const CSingleInstancePeer& peer) { return peer.m_qsLockPath; }
};
