// Helpers shared by the message, framing and socket tests.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectedObjectIntf.h"
#include "ErrorLog.h"
#include "MessageBuffer.h"
#include "MessageQueueIntf.h"

namespace framestest {

using Bytes = std::vector<unsigned char>;

inline Bytes BufferBytes(MessageBufferIntf* buffer) {
    char* data = nullptr;
    unsigned int size = 0;
    buffer->GetInternalBuffer(&data, &size);
    return Bytes(data, data + size);
}

inline CSmartPointer<MessageBufferIntf> MakeBuffer(const Bytes& bytes) {
    CSmartPointer<MessageBufferIntf> buffer;
    CMessageBuffer::Create(&buffer, static_cast<unsigned int>(bytes.size()), nullptr);
    char* data = nullptr;
    buffer->GetInternalBuffer(&data, nullptr);
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), data);
    return buffer;
}

// A connected pair of stream sockets; both ends closed by the destructor
// unless taken.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() {
        EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd));
    }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    // Hands out an end; the pair no longer closes it.
    int Take(int i) {
        int f = fd[i];
        fd[i] = -1;
        return f;
    }
    void CloseEnd(int i) {
        if (fd[i] >= 0) close(fd[i]);
        fd[i] = -1;
    }
};

inline void WriteAll(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
}

// Reads whatever is available on a non-blocking or readable descriptor.
inline Bytes ReadAvailable(int fd) {
    Bytes out;
    unsigned char chunk[65536];
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

// Reads exactly `count` bytes, waiting up to 10 s in all.
inline Bytes ReadExactly(int fd, size_t count) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        unsigned char chunk[4096];
        ssize_t n = recv(fd, chunk, std::min(sizeof chunk, count - out.size()), 0);
        if (n <= 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

// Records every text the error log receives.
class CRecordingLogger : public CErrorLoggerIntf {
public:
    void WriteErrorText(const char* text) override {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Texts.push_back(text);
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Texts;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Texts;
};

// Installs a recording logger for the scope.
class CScopedLogger {
public:
    CScopedLogger() { SetErrorLogger(&m_Logger); }
    ~CScopedLogger() { SetErrorLogger(nullptr); }
    std::vector<std::string> Texts() { return m_Logger.Texts(); }

private:
    CRecordingLogger m_Logger;
};

// A connected object that does nothing; only its identity matters.
class CDummyConnectedObject : public ConnectedObjectIntf {
public:
    void SetConnectionState(COutgoingMessageQueueIntf*, CIncomingMessageQueueIntf*, MessagingSocketIntf*) override {}
    bool IsConnected() override { return false; }
    void GetSocket(CSmartPointer<MessagingSocketIntf>*) override {}
    void TransmitMessage(MessageIntf*) override {}
    void TransmitBlockingMessage(MessageIntf*, CSmartPointer<MessageBufferIntf>*, unsigned int) override {}
    void OnMessageReceived(MessageBufferIntf*) override {}
};

// An incoming queue that records what it is handed.
class CRecordingQueue : public CIncomingMessageQueueIntf {
public:
    void OnReceivedMessage(ConnectedObjectIntf* object, MessageBufferIntf* buffer) override {
        m_Objects.push_back(object);
        m_Frames.push_back(BufferBytes(buffer));
        m_Sizes.push_back(buffer->GetBufferSize());
    }
    void OnDisconnected(ConnectedObjectIntf* object) override { m_Disconnected.push_back(object); }
    void MonitorBlockingRequest(MessageIntf*) override {}
    void ClearBlockingRequest(MessageIntf*) override {}

    std::vector<ConnectedObjectIntf*> m_Objects;
    std::vector<Bytes> m_Frames;
    std::vector<unsigned int> m_Sizes;
    std::vector<ConnectedObjectIntf*> m_Disconnected;
};

}  // namespace framestest
