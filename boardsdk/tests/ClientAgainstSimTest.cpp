// The framework's client as the SDK engine uses it, against the simulated
// board service started in-process: port file, connection, registration,
// blocking requests and a pushed event.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "BoardSim.h"
#include "ConnectionManager.h"
#include "MessageBase.h"
#include "VXSDKClientObject.h"
#include "VXSDKGUID.h"
#include "WinServerFinder.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct SParsed {
    int id = 0;
    int type = 0;
    Bytes content;
};

SParsed Parse(MessageBufferIntf* buffer) {
    char* data = nullptr;
    unsigned int size = 0;
    buffer->GetInternalBuffer(&data, &size);
    SParsed m;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    if (size < 5) return m;
    m.id = static_cast<int>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
    m.type = p[4];
    const unsigned int header = m.type == 1 ? 5 : 9;
    if (size >= header) m.content.assign(p + header, p + size);
    return m;
}

class CEmptyRequest : public CBlockingRequestMessageBase {
public:
    CEmptyRequest(int id, int replyId) : CBlockingRequestMessageBase(id, replyId) {}
    unsigned int GetContentSize() const override { return 0; }
    void SerializeContent(char*&) const override {}
    bool DeserializeContent(CReadCursor&) override { return true; }
};

class CEngineDouble : public CVXSDKInternalIntf {
public:
    void OnMessageReceived(MessageBufferIntf* buffer) override {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Messages.push_back(Parse(buffer));
        m_Changed.notify_all();
    }
    void OnDisconnected() override {}
    bool WaitFor(int id, SParsed* out) {
        std::unique_lock<std::mutex> guard(m_Mutex);
        return m_Changed.wait_for(guard, std::chrono::seconds(10), [&] {
            for (const SParsed& m : m_Messages)
                if (m.id == id) {
                    *out = m;
                    return true;
                }
            return false;
        });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<SParsed> m_Messages;
};

// Connects when the port-file finder reports a port, as the engine does.
class CConnectingCallback : public CWinServerFinderCallbackIntf {
public:
    CConnectingCallback(CConnectionManager* manager, ConnectedObjectIntf* client) : m_pManager(manager), m_pClient(client) {}
    bool OnWinServerPortFound(unsigned short port) override {
        return m_pManager->ConnectClientObject(m_pClient, CWinServerFinder::GetClientIPAddressAsString(), port,
                                               reinterpret_cast<const unsigned char*>(VXSDKGUID), true);
    }

private:
    CConnectionManager* m_pManager;
    ConnectedObjectIntf* m_pClient;
};

TEST(ClientAgainstSimTest, ConnectsThroughThePortFileRegistersAndIsAnswered) {
    boardsim::CBoardSim sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    ASSERT_TRUE(CWinServerFinder::UseWinServerFinder());
    ASSERT_EQ(CWinServerFinder::FindServerPort(L"PANEL30", L"key", L"ServiceVXSDKPort", false), sim.Port());

    CEngineDouble engine;
    CConnectionManager manager;
    CSmartPointer<ConnectedObjectIntf> client;
    CVXSDKClientObject::Create(&client, &engine, CVXSDKClientObject::VXSDK_REGISTRATION_ID);
    {
        CConnectingCallback callback(&manager, client);
        const wchar_t* keys[1] = {L"key"};
        CWinServerFinder finder(&callback, L"PANEL30", keys, 1, L"ServiceVXSDKPort", false);
        finder.Start();
        finder.Join();  // ends once the callback connected
    }
    ASSERT_TRUE(client->IsConnected());
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, 10000));

    for (const int request : {8, 16}) {
        CSmartPointer<MessageIntf> message(new CEmptyRequest(request, request + 1));
        CSmartPointer<MessageBufferIntf> response;
        client->TransmitBlockingMessage(message, &response, 10000);
        ASSERT_FALSE(response.IsNull()) << request;
        const SParsed reply = Parse(response);
        EXPECT_EQ(reply.id, request + 1);
        EXPECT_EQ(reply.type, 3);
    }

    const Bytes eventContent = {0, 0, 0, 2, 0, 0, 0, 0};
    ASSERT_EQ(sim.PushEvent(261, boardsim::Bytes(eventContent.begin(), eventContent.end())), 1);
    SParsed event;
    ASSERT_TRUE(engine.WaitFor(261, &event));
    EXPECT_EQ(event.type, 1);
    EXPECT_EQ(event.content, eventContent);

    EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
    manager.RemoveConnection(client);
    static_cast<CVXSDKClientObject*>(client.Get())->DisconnectFromVXSDKInternal();
}

}  // namespace
