/*
 * Turns messages into byte buffers and back, and lets the sender of a blocking request sleep until
 * its response arrives. Serialize allocates a buffer of the computed size, then writes the header,
 * the blocking id if the kind has one, and the content; Deserialize reads them in the same order
 * and stops at the first mismatch. A request takes its blocking id and wait event when
 * constructed; its sender then waits in GetResponse while another thread ends the wait through
 * SetResponse or EndWithoutResponse. The event pool and the id counter are shared by the whole
 * process.
 */
#include "MessageBase.h"

#include <atomic>
#include <cassert>
#include <vector>

#include "ErrorLog.h"
#include "EventBase.h"
#include "ExceptionBase.h"
#include "ThreadBase.h"

namespace {

// Cursor over the whole of a buffer's bytes.
CReadCursor CursorOver(MessageBufferIntf* buffer) {
    char* data = nullptr;
    unsigned int size = 0;
    buffer->GetInternalBuffer(&data, &size);
    if (!data) size = 0;
    return CReadCursor(data, size);
}

// Wait events of finished requests, kept for later requests: making one
// costs a pipe (two descriptors and three system calls). Never freed, so
// that requests that outlive static destruction can still give theirs back.
const size_t kMaxPooledWaitEvents = 64;
std::mutex waitEventPoolMutex_G;
std::vector<CWaitEvent*>* waitEventPool_G = new std::vector<CWaitEvent*>();

// Null (logged) when no event is pooled and a new one cannot be made.
CWaitEvent* TakeWaitEvent() {
    {
        // The lock covers only the pool; a new event is made after it is released.
        std::lock_guard<std::mutex> guard(waitEventPoolMutex_G);
        if (!waitEventPool_G->empty()) {
            CWaitEvent* event = waitEventPool_G->back();
            waitEventPool_G->pop_back();
            return event;
        }
    }
    try {
        return new CWaitEvent(false);
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        LogError("%s", ERRLOG_REQUEST_NO_WAIT_EVENT);
        return nullptr;
    }
}

// Takes ownership: the event goes to the pool, or is deleted when 64 are already there. It must be
// cleared before it is pushed, since another thread can take it as soon as the lock is released.
void GiveBackWaitEvent(CWaitEvent* event) {
    if (!event) return;
    // Cleared for its next owner: not set, no poll result left.
    event->Reset();
    event->GetNativeEvent()->revents = 0;
    event->GetNativeEvent()->pending = 0;
    {
        std::lock_guard<std::mutex> guard(waitEventPoolMutex_G);
        if (waitEventPool_G->size() < kMaxPooledWaitEvents) {
            waitEventPool_G->push_back(event);
            return;
        }
    }
    delete event;
}

}  // namespace

// ---------------------------------------------------------------------------

void CMessageCommonBase::SerializeCommonMessageHeader(char*& cursor) const {
    CSerializer::SerializeInt(cursor, GetMessageID());
    CSerializer::SerializePrimitive_Int8(cursor, GetMessageType());
}

bool CMessageCommonBase::DeserializeCommonMessageHeader(CReadCursor& cursor) const {
    const int id = CSerializer::DeserializeInt(cursor);
    const unsigned char type = CSerializer::DeserializePrimitive_Int8(cursor);
    return cursor.Ok() && id == GetMessageID() && type == GetMessageType();
}

// The returned pointer is into the buffer that `out` now holds, so it is valid only while that
// buffer lives.
char* CMessageCommonBase::AllocateMessageBuffer(CSmartPointer<MessageBufferIntf>* out) const {
    CSmartPointer<MessageBufferIntf> buffer;
    CMessageBuffer::Create(&buffer, GetMessageSize(), nullptr);
    char* data = nullptr;
    buffer->GetInternalBuffer(&data, nullptr);
    *out = buffer;
    return data;
}

// ---------------------------------------------------------------------------

void CAsyncMessageBase::Serialize(CSmartPointer<MessageBufferIntf>* out) const {
    if (!out) return;
    char* start = AllocateMessageBuffer(out);
    char* cursor = start;
    SerializeCommonMessageHeader(cursor);
    SerializeContent(cursor);
    // The size pass and the value pass must agree: a registration message has 5 header bytes and 4
    // content bytes, so the cursor ends 9 past the start.
    assert(static_cast<unsigned int>(cursor - start) == GetMessageSize());
    (void)start;
}

bool CAsyncMessageBase::Deserialize(MessageBufferIntf* buffer) {
    if (!buffer) return false;
    CReadCursor cursor = CursorOver(buffer);
    if (!DeserializeCommonMessageHeader(cursor)) return false;
    return DeserializeContent(cursor) && cursor.Ok();
}

// ---------------------------------------------------------------------------

void CBlockingMessageCommonBase::Serialize(CSmartPointer<MessageBufferIntf>* out) const {
    if (!out) return;
    char* start = AllocateMessageBuffer(out);
    char* cursor = start;
    SerializeCommonMessageHeader(cursor);
    CSerializer::SerializeUnsignedInt(cursor, GetBlockingID());
    SerializeContent(cursor);
    assert(static_cast<unsigned int>(cursor - start) == GetMessageSize());
    (void)start;
}

bool CBlockingMessageCommonBase::Deserialize(MessageBufferIntf* buffer) {
    if (!buffer) return false;
    CReadCursor cursor = CursorOver(buffer);
    if (!DeserializeCommonMessageHeader(cursor)) return false;
    const uint32_t blockingId = CSerializer::DeserializeUnsignedInt(cursor);
    if (!cursor.Ok()) return false;
    // Stored before the content is read, so a decode that fails in the content has already
    // replaced the blocking id.
    SetBlockingID(blockingId);
    return DeserializeContent(cursor) && cursor.Ok();
}

// ---------------------------------------------------------------------------

CBlockingRequestMessageBase::CBlockingRequestMessageBase(int messageId, int responseId)
    : CBlockingMessageCommonBase(messageId), m_iResponseID(responseId), m_pWaitEvent(nullptr) {
    SetBlockingID(NextBlockingID());
    // The request's own event for its lifetime, taken from the pool.
    m_pWaitEvent = TakeWaitEvent();
}

CBlockingRequestMessageBase::~CBlockingRequestMessageBase() {
    // No SetResponse from the monitored list can still be using the event here, because the list's
    // entries hold a reference to the request until that call is over.
    GiveBackWaitEvent(m_pWaitEvent);
}

uint32_t CBlockingRequestMessageBase::NextBlockingID() {
    static std::atomic<uint32_t> counter(0);
    uint32_t id;
    do {
        // The first id is 1. When the counter holds 4294967295 the sum wraps to 0, which marks
        // messages that are not responses, so the loop runs again and gives 1.
        id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (id == 0);
    return id;
}

void CBlockingRequestMessageBase::SetResponse(MessageBufferIntf* response) {
    {
        std::lock_guard<std::mutex> guard(m_ResponseMutex);
        m_spResponse = response;
    }
    // Set after the response is stored, so that the woken sender finds it, and outside the lock,
    // so that it need not wait for the mutex.
    if (m_pWaitEvent) m_pWaitEvent->Set();
}

void CBlockingRequestMessageBase::EndWithoutResponse() {
    {
        std::lock_guard<std::mutex> guard(m_ResponseMutex);
        if (!m_spResponse.IsNull()) return;
    }
    if (m_pWaitEvent) m_pWaitEvent->Set();
}

void CBlockingRequestMessageBase::GetResponse(CSmartPointer<MessageBufferIntf>* out, unsigned int timeoutMs) {
    // Reset before any early return, so that WaitedOut never reports an earlier call.
    m_bWaitedOut = false;
    m_uWaitedMs = 0;
    if (!out) return;
    out->Release();
    if (!m_pWaitEvent) return;
    LINUX_EVENT_HANDLE* handles[1] = {m_pWaitEvent->GetNativeEvent()};
    const int fired = CThreadBase::WaitForEvents(handles, 1, timeoutMs);
    if (fired == CThreadBase::WAIT_TIMED_OUT) {
        m_bWaitedOut = true;
        // After a full wait of 5000 ms, WaitedOut(3000) is true and WaitedOut(8000) is false.
        m_uWaitedMs = timeoutMs;
    }
    // The result is the index of the handle that fired, and 0 is the only one; a time-out or an
    // error leaves `out` null.
    if (fired != 0) return;
    handles[0]->revents = 0;
    // After EndWithoutResponse the stored response is still null, so `out` stays null although the
    // wait did not time out.
    std::lock_guard<std::mutex> guard(m_ResponseMutex);
    *out = m_spResponse;
}

// ---------------------------------------------------------------------------

void CRegistrationMessage::Create(CSmartPointer<MessageIntf>* out, int registrationId) {
    CRegistrationMessage* message = new CRegistrationMessage(registrationId);
    if (out) {
        *out = message;
    } else {
        // Without `out` nobody would own the new message, so this pointer takes it and releases it
        // at once.
        CSmartPointer<MessageIntf> drop(message);
    }
}

unsigned int CRegistrationMessage::GetContentSize() const {
    return CSerializer::GetIntSize();
}

void CRegistrationMessage::SerializeContent(char*& cursor) const {
    CSerializer::SerializeInt(cursor, m_iRegistrationID);
}

bool CRegistrationMessage::DeserializeContent(CReadCursor& cursor) {
    const int id = CSerializer::DeserializeInt(cursor);
    // A failed read leaves the registration id as it was.
    if (!cursor.Ok()) return false;
    m_iRegistrationID = id;
    return true;
}
