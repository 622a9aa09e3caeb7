// A message buffer holding a copy of the fuzzer's bytes, for the targets
// that feed whole messages to their decoders.
#pragma once

#include <cstring>
#include <vector>

#include "MessageBuffer.h"

namespace fuzzenv {

inline CSmartPointer<MessageBufferIntf> Buffer(const std::vector<char>& bytes) {
    char* copy = bytes.empty() ? nullptr : new char[bytes.size()];
    if (copy) memcpy(copy, bytes.data(), bytes.size());
    CSmartPointer<MessageBufferIntf> buffer;
    CMessageBuffer::Create(&buffer, static_cast<unsigned int>(bytes.size()), copy);
    return buffer;
}

}  // namespace fuzzenv
