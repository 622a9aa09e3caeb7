// The framework side of the hostile-peer program: a process that serves
// hostile peers with the messaging framework, either as a registered server
// or as a client connected to the peers' own listening sockets. The driver
// (HostilePeer.cpp) starts it, measures it from outside through /proc, and
// asks it to shut down by writing "quit" to its standard input.
//
// Every connected object answers each blocking request with a response of
// id + 1 that echoes the blocking id and the content, after waiting the
// handler delay it was given.
#include "HostileTarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ConnectedObjectBase.h"
#include "ConnectionManager.h"
#include "ExceptionBase.h"
#include "MessageBase.h"
#include "MessageUtils.h"
#include "RawContentMessage.h"
#include "ServerBase.h"
#include "ThreadBase.h"

namespace {

unsigned int handlerDelayMicros_G = 0;

class CEchoObject : public CConnectedObjectBase {
public:
    explicit CEchoObject(bool registers) : m_bRegisters(registers) {}

    void OnConnected(unsigned int, unsigned short) override {
        if (!m_bRegisters) return;
        CSmartPointer<MessageIntf> registration;
        CRegistrationMessage::Create(&registration, 7);
        TransmitMessage(registration);
    }

    void OnMessageReceived(MessageBufferIntf* buffer) override {
        if (handlerDelayMicros_G) usleep(handlerDelayMicros_G);
        if (CMessageUtils::DecodeMessageType(buffer) != CMessageConstants::MESSAGE_TYPE_BLOCKING_REQUEST) return;
        char* data = nullptr;
        unsigned int size = 0;
        buffer->GetInternalBuffer(&data, &size);
        if (size < 9) return;
        const uint32_t blockingId = (uint32_t(static_cast<unsigned char>(data[5])) << 24) |
                                    (uint32_t(static_cast<unsigned char>(data[6])) << 16) |
                                    (uint32_t(static_cast<unsigned char>(data[7])) << 8) |
                                    uint32_t(static_cast<unsigned char>(data[8]));
        CSmartPointer<MessageIntf> response(
            new CRawContentMessage<CBlockingResponseMessageBase>(
                std::vector<unsigned char>(data + 9, data + size), CMessageUtils::DecodeMessageID(buffer) + 1, blockingId));
        TransmitMessage(response);
    }

private:
    bool m_bRegisters;
};

class CEchoServer : public CServerBase {
public:
    CEchoServer() : CServerBase(hostilepeer::HANDSHAKE) {}
    void OnCreateClientStub(int, CSmartPointer<ConnectedObjectIntf>* out) override { *out = new CEchoObject(false); }
};

// Connects one client object on its own framework thread, so that a peer
// that holds up one handshake holds up only this thread, and stopping the
// thread is what a program does when it quits.
class CConnectorThread : public CThreadBase {
public:
    CConnectorThread(CConnectionManager* manager, unsigned short port)
        : m_pManager(manager), m_uPort(port), m_spObject(new CEchoObject(true)) {}
    ~CConnectorThread() override {
        Stop();
        Join();
    }
    void Run() override {
        m_pManager->ConnectClientObject(m_spObject, "127.0.0.1", m_uPort, hostilepeer::HANDSHAKE, true);
    }
    ConnectedObjectIntf* Object() { return m_spObject; }

private:
    CConnectionManager* m_pManager;
    unsigned short m_uPort;
    CSmartPointer<ConnectedObjectIntf> m_spObject;
};

// Takes every descriptor the process may still open and gives them back
// after `ms` on the thread returned.
std::thread ExhaustDescriptors(unsigned int ms) {
    std::vector<int> taken;
    for (;;) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        taken.push_back(fd);
    }
    return std::thread([taken, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        for (int fd : taken) close(fd);
    });
}

void WaitForQuit() {
    char line[64];
    while (std::fgets(line, sizeof line, stdin))
        if (std::strncmp(line, "quit", 4) == 0) return;
}

}  // namespace

namespace hostilepeer {

const unsigned char HANDSHAKE[16] = {'h', 'o', 's', 't', 'i', 'l', 'e', '-', 'p', 'e', 'e', 'r', '-', 'h', 's', '1'};

int RunTarget(const TargetOptions& options) {
    handlerDelayMicros_G = options.handlerDelayMicros;
    CConnectionManager* manager = new CConnectionManager();
    CEchoServer server;
    std::vector<CConnectorThread*> connectors;
    std::thread exhaust;
    if (options.server) {
        try {
            manager->RegisterServer(&server, false, 0, "127.0.0.1", true, true);
        } catch (CExceptionBase& e) {
            e.PrintDebugTrace();
            return 1;
        }
        const unsigned short port = manager->GetServerPort(HANDSHAKE);
        // Out of descriptors for a while, as a process that leaks them
        // is; before the driver is told to start.
        if (options.exhaustDescriptorsMs) exhaust = ExhaustDescriptors(options.exhaustDescriptorsMs);
        std::printf("port %u\n", port);
    } else {
        for (unsigned short port : options.connectPorts) {
            connectors.push_back(new CConnectorThread(manager, port));
            connectors.back()->Start();
        }
        std::printf("ready\n");
    }
    std::fflush(stdout);

    WaitForQuit();
    if (exhaust.joinable()) exhaust.join();

    // What a program does when it quits: stop its own threads, detach its
    // objects, then delete the manager.
    for (CConnectorThread* connector : connectors) {
        CSmartPointer<ConnectedObjectIntf> object(connector->Object());
        delete connector;
        manager->RemoveConnection(object);
    }
    if (options.server) manager->UnregisterServer(&server);
    delete manager;
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace hostilepeer
