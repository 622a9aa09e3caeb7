// The engine's generic request forms: one-way variable data, and blocking
// requests with their reply decoded as a list of ints, an int array, a text
// or variable data. Every request operation of the engine ends in one of
// these, so the status codes are decided here once: 0 success, -1 a reply
// that does not decode (or a request that cannot be made), -2 no reply
// within the time-out, -3 not connected.
#include <chrono>

#include "ExceptionBase.h"
#include "MessageBase.h"
#include "VXSDKInternal.h"
#include "VXSDKMessages.h"

namespace {

// The ids a reply to `request` carries: its own id and, as its blocking
// reference, the request's id. False for a message that is no request.
bool ReplyIds(MessageIntf* request, int& replyId, int& requestId) {
    CBlockingRequestMessageBase* blocking = dynamic_cast<CBlockingRequestMessageBase*>(request);
    if (!blocking) return false;
    replyId = blocking->GetResponseID();
    requestId = blocking->GetMessageID();
    return true;
}

// Sends the request and decodes its reply into a fresh object of the reply
// class made by `make` (reply id, request id); `take` copies the values out.
template <class TReply, class Make, class Take>
int RequestAndDecode(CVXSDKInternal& engine, MessageIntf* request, Make make, Take take) {
    int replyId = 0;
    int requestId = 0;
    if (!ReplyIds(request, replyId, requestId)) return -1;
    CSmartPointer<MessageBufferIntf> reply;
    const int status = engine.TransmitRequest(request, reply);
    if (status != 0) return status;
    TReply decoded = make(replyId, static_cast<uint32_t>(requestId));
    if (!decoded.Deserialize(reply)) return -1;
    take(decoded);
    return 0;
}

}  // namespace

int CVXSDKInternal::SendVariableData(int messageId, const CVariableData& data) {
    if (!IsConnected()) return -3;
    CSmartPointer<MessageIntf> message;
    CVariableDataAsyncMessage::Create(&message, messageId, &data);
    Transmit(message);
    return 0;
}

CSmartPointer<MessageIntf> CVXSDKInternal::MakeVariableDataRequest(int requestId, int replyId,
                                                                   const CVariableData& data) {
    CSmartPointer<MessageIntf> request;
    CVariableDataRequestMessage::Create(&request, requestId, replyId, &data);
    return request;
}

int CVXSDKInternal::TransmitRequest(MessageIntf* request, CSmartPointer<MessageBufferIntf>& reply) {
    reply.Release();
    if (!IsConnected()) {
        RetryFinderStart();
        return -3;
    }
    // A request that could not get its wait event (no descriptor left;
    // logged when it was made) is not sent: the call fails.
    CBlockingRequestMessageBase* blocking = dynamic_cast<CBlockingRequestMessageBase*>(request);
    if (!blocking || !blocking->CanWait()) return -1;
    // An ending program's deadline bounds the wait (the framework's).
    const unsigned int waitMillis = m_uRequestTimeoutMillis;
    try {
        m_pClientObject->TransmitBlockingMessage(request, &reply, waitMillis);
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        reply.Release();
    }
    return reply.IsNull() ? -2 : 0;
}

int CVXSDKInternal::RequestInts(MessageIntf* request, std::vector<int>& values) {
    return RequestAndDecode<CVariableIntResponseMessage>(
        *this, request,
        [](int replyId, uint32_t requestId) {
            return CVariableIntResponseMessage(replyId, requestId, std::vector<int>());
        },
        [&values](const CVariableIntResponseMessage& decoded) { values = decoded.GetValues(); });
}

int CVXSDKInternal::RequestIntArray(MessageIntf* request, std::vector<int>& values) {
    return RequestAndDecode<CIntArrayResponseMessage>(
        *this, request,
        [](int replyId, uint32_t requestId) { return CIntArrayResponseMessage(replyId, requestId, nullptr, 0); },
        [&values](const CIntArrayResponseMessage& decoded) {
            std::vector<int> copy(static_cast<size_t>(decoded.GetSize()));
            if (!copy.empty()) decoded.GetIntArray(copy.data(), decoded.GetSize());
            values.swap(copy);
        });
}

int CVXSDKInternal::RequestString(MessageIntf* request, CVXSDKStringT<wchar_t>& text) {
    return RequestAndDecode<CStringResponseMessage>(
        *this, request,
        [](int replyId, uint32_t requestId) { return CStringResponseMessage(replyId, requestId, nullptr); },
        [&text](const CStringResponseMessage& decoded) { text.Assign(decoded.GetStringW()); });
}

int CVXSDKInternal::RequestString(MessageIntf* request, CVXSDKStringT<char>& text) {
    return RequestAndDecode<CStringResponseMessage>(
        *this, request,
        [](int replyId, uint32_t requestId) { return CStringResponseMessage(replyId, requestId, nullptr); },
        [&text](CStringResponseMessage& decoded) { text.Assign(decoded.GetStringA()); });
}

int CVXSDKInternal::RequestVariableData(MessageIntf* request, CVariableData& data) {
    return RequestAndDecode<CVariableDataResponseMessage>(
        *this, request,
        [](int replyId, uint32_t requestId) { return CVariableDataResponseMessage(replyId, requestId, nullptr); },
        [&data](CVariableDataResponseMessage& decoded) { data = *decoded.GetVariableData(); });
}
