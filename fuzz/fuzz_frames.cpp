// Feeds arbitrary bytes, as a peer would send them, through the frame reader
// and decodes every complete frame's header and the registration message.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "ExceptionBase.h"
#include "MessageBase.h"
#include "MessageBuffer.h"
#include "MessageBufferProcessor.h"
#include "MessageUtils.h"
#include "SocketBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 128 * 1024) return 0;  // stays within one socket buffer
    int fd[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0) return 0;
    int sndbuf = 512 * 1024;
    setsockopt(fd[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd[1], data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd[1]);

    CSocketBase socket(fd[0]);
    socket.GetSocketEvent();  // makes the descriptor non-blocking
    CSmartPointer<MessageBufferProcessorIntf> reader;
    CMessageBufferReader::Create(&reader);
    try {
        for (int rounds = 0; rounds < 100000; ++rounds) {
            const int result = reader->Process(&socket);
            if (reader->HasMessageBeenProcessed()) {
                CSmartPointer<MessageBufferIntf> buffer;
                reader->GetMessageBuffer(&buffer);
                reader->Reset();
                if (!buffer.IsNull()) {
                    CMessageUtils::DecodeMessageID(buffer.Get());
                    CMessageUtils::DecodeMessageType(buffer.Get());
                    CMessageUtils::DecodeBlockingID(buffer.Get());
                    CRegistrationMessage registration;
                    registration.Deserialize(buffer.Get());
                }
            }
            if (result == MessageBufferProcessorIntf::PROCESS_WOULD_BLOCK) break;
        }
    } catch (CExceptionBase&) {
        // A closed peer or an oversized prefix ends the connection.
    }
    return 0;
}
