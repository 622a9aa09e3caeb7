// Fuzzes the decoders of the inter-program messages: the window-message
// content on its own, and the contents of 1024, 1025 and 1026 behind their
// headers.
//
// Oracles: no crash or sanitizer report (a count that does not fit the
// content is refused before anything is allocated); what decodes re-encodes
// and decodes again to the same values.
#include <clocale>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzBuffer.h"
#include "MessageBuffer.h"
#include "libAppCommunicator.h"

namespace {

using fuzzenv::Buffer;

bool SameContent(const CIPCMessageContent& a, const CIPCMessageContent& b) {
    if (a.GetMessage() != b.GetMessage() || a.GetCount() != b.GetCount()) return false;
    for (int i = 0; i < a.GetCount(); ++i)
        if (a.GetParameters()[i] != b.GetParameters()[i]) return false;
    return true;
}

// Decodes, re-encodes and decodes again; the two decodings must agree.
// Messages are reference-counted objects, held by smart pointers.
template <class TMessage, class TSame>
void RoundTrip(const std::vector<char>& wire, TSame same) {
    TMessage* message = new TMessage();
    TMessage* again = new TMessage();
    CSmartPointer<MessageIntf> holdMessage(message);
    CSmartPointer<MessageIntf> holdAgain(again);
    if (!message->Deserialize(Buffer(wire))) return;
    CSmartPointer<MessageBufferIntf> encoded;
    message->Serialize(&encoded);
    if (!again->Deserialize(encoded) || !same(*message, *again)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 4;
    const char* content = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    if (mode == 0) {
        CIPCMessageContent decoded(0, nullptr, 0);
        CReadCursor cursor(content, length);
        if (decoded.Deserialize(cursor)) {
            std::vector<char> bytes(decoded.GetSize());
            char* out = bytes.data();
            decoded.Serialize(out);
            if (out != bytes.data() + bytes.size()) __builtin_trap();
            CIPCMessageContent again(0, nullptr, 0);
            CReadCursor second(bytes.data(), bytes.size());
            if (!again.Deserialize(second) || !SameContent(decoded, again)) __builtin_trap();
        }
        return 0;
    }

    // The content behind a header: id 1024 one-way, 1025 request, 1026 response.
    const int ids[] = {0, 1024, 1025, 1026};
    const int id = ids[mode];
    std::vector<char> wire = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                              static_cast<char>(id), static_cast<char>(mode)};
    if (mode != 1) wire.insert(wire.end(), {0, 0, 0, 9});  // blocking id
    wire.insert(wire.end(), content, content + length);
    if (mode == 1) {
        RoundTrip<CIPCMessage>(
            wire, [](const CIPCMessage& a, const CIPCMessage& b) { return SameContent(a.GetContent(), b.GetContent()); });
    } else if (mode == 2) {
        RoundTrip<CIPCACKRequestMessage>(wire, [](const CIPCACKRequestMessage& a, const CIPCACKRequestMessage& b) {
            return SameContent(a.GetContent(), b.GetContent());
        });
    } else {
        RoundTrip<CIPCACKResponseMessage>(wire, [](const CIPCACKResponseMessage& a, const CIPCACKResponseMessage& b) {
            return a.GetValue() == b.GetValue();
        });
    }
    return 0;
}
