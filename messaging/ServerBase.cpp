/*
 * Keeps a server's own copy of its handshake string, so the caller's array need not outlive the
 * constructor; the copy has a fixed length, not a terminator.
 */
#include "ServerBase.h"

#include <cstring>

#include "ConnectionManager.h"

CServerBase::CServerBase(const unsigned char* handshakeString) : m_pHandshakeString(nullptr) {
    if (handshakeString) {
        m_pHandshakeString = new unsigned char[CConnectionManager::HANDSHAKE_STRING_LENGTH];
        std::memcpy(m_pHandshakeString, handshakeString, CConnectionManager::HANDSHAKE_STRING_LENGTH);
    }
}

CServerBase::~CServerBase() {
    delete[] m_pHandshakeString;
}

const unsigned char* CServerBase::GetHandshakeString() {
    return m_pHandshakeString;
}
