// The framework process that the hostile peers are run against.
#pragma once

#include <vector>

namespace hostilepeer {

// The handshake string of the target's server and of the peers that play
// servers for the target's client.
extern const unsigned char HANDSHAKE[16];

struct TargetOptions {
    bool server = true;                       // registered server, or client of connectPorts
    std::vector<unsigned short> connectPorts;  // client: one connection per port
    unsigned int handlerDelayMicros = 0;      // time each message's handler takes
    // When non-zero: right after start the process takes every descriptor
    // it may still open, and gives them back after this many ms.
    unsigned int exhaustDescriptorsMs = 0;
};

// Prints "port N" (server) or "ready" (client), serves until a line "quit"
// or the end of standard input, shuts down, prints "done" and returns 0.
int RunTarget(const TargetOptions& options);

}  // namespace hostilepeer
