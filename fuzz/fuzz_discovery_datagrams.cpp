// Fuzzes the decoders of the two local-discovery datagrams, the query a
// publisher reads and the reply a finder reads, on whole datagrams and on
// what a receiver's buffer keeps of a longer one.
//
// Oracles: no crash or sanitizer report; a datagram is accepted only at its
// exact size, and an accepted one re-encodes to the very same bytes; the
// decoders write nothing when they refuse.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzEnv.h"
#include "ServerDiscoveryDatagrams.h"

namespace {

const size_t kMaxInput = 4 * ServerDiscovery::MAX_DATAGRAM_SIZE;

void Check(const char* data, size_t length) {
    using namespace ServerDiscovery;
    unsigned char handshake[HANDSHAKE_LENGTH];
    std::memset(handshake, 0xA5, sizeof handshake);
    unsigned short port = 0xA5A5;

    if (ParseQuery(data, length, handshake)) {
        if (length != QuerySize()) fuzzenv::Fail("query accepted at another size");
        std::vector<char> again(QuerySize());
        BuildQuery(handshake, again.data());
        if (std::memcmp(again.data(), data, length) != 0) fuzzenv::Fail("query does not re-encode to its bytes");
        if (ParseReply(data, length, nullptr, nullptr)) fuzzenv::Fail("one datagram is both query and reply");
    } else {
        for (unsigned char b : handshake) {
            if (b != 0xA5) fuzzenv::Fail("refused query wrote the handshake");
        }
    }

    std::memset(handshake, 0xA5, sizeof handshake);
    if (ParseReply(data, length, handshake, &port)) {
        if (length != ReplySize()) fuzzenv::Fail("reply accepted at another size");
        std::vector<char> again(ReplySize());
        BuildReply(handshake, port, again.data());
        if (std::memcmp(again.data(), data, length) != 0) fuzzenv::Fail("reply does not re-encode to its bytes");
    } else {
        if (port != 0xA5A5) fuzzenv::Fail("refused reply wrote the port");
        for (unsigned char b : handshake) {
            if (b != 0xA5) fuzzenv::Fail("refused reply wrote the handshake");
        }
    }
    // Callers that want neither output.
    ParseQuery(data, length, nullptr);
    ParseReply(data, length, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzenv::MakePrivateHome("fuzz-discovery");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    // An exact copy, so that a read past the end is caught.
    std::vector<char> datagram(data, data + size);
    Check(datagram.empty() ? nullptr : datagram.data(), size);
    Check(datagram.data(), size);
    // A receiver reads at most MAX_DATAGRAM_SIZE bytes of a datagram.
    if (size > ServerDiscovery::MAX_DATAGRAM_SIZE) Check(datagram.data(), ServerDiscovery::MAX_DATAGRAM_SIZE);
    return 0;
}
