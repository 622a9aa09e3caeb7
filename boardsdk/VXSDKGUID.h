// The 16-byte identifier the board service sends as its handshake and that
// the SDK's discovery datagrams carry. Shared by the SDK client and the
// simulated board service used in tests, so both sides use the same bytes.
#pragma once

#include <cstddef>

static const char VXSDKGUID[16] = {'B', 'R', 'D', 'S', 'V', 'C', '-', 'H', 'A', 'N', 'D', 'S', 'H', 'A', 'K', 'E'};
static const size_t VXSDKGUID_LENGTH = sizeof(VXSDKGUID);
