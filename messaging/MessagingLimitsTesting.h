// Test seams of the framework's limits. Only tests include this header;
// production code never calls these. 0 restores the constant.
#pragma once

#include <cstdint>

namespace MessagingLimitsTesting {

void SetUnhandledIncomingByteLimit(uint64_t bytes);
void SetUnhandledIncomingMessageLimit(uint64_t messages);
void SetReadBudgetBytes(unsigned int bytes);
void SetAssemblingFrameByteLimit(uint64_t bytes);

}  // namespace MessagingLimitsTesting
