// The send and receive loops of the stream sockets.
#include "objects/net/StreamLoops.h"

#include <cstddef>

// Repeats the platform's single receive until the buffer is full, and hands each whole send to the
// platform's all-bytes call.
int ReceiveAll(platform::SocketHandle socket, void* buffer, int length) {
    auto* bytes = static_cast<char*>(buffer);
    int received = 0;
    while (received < length) {
        const int result = platform::ReceiveBytes(socket, bytes + received, static_cast<size_t>(length - received));
        if (result == 0)
            return received;
        // For length 100, receiving 40 and then a would-block returns 40. With nothing received
        // yet, or on any other error, the platform's negative result is returned.
        if (result < 0)
            return platform::LastSocketError() == platform::kErrWouldBlock && received > 0 ? received : result;
        received += result;
    }
    return received;
}

int SendAll(platform::SocketHandle socket, const void* bytes, int length) {
    // A zero or negative length sends nothing and returns 0.
    if (length <= 0)
        return 0;
    return platform::SendAllBytes(socket, bytes, static_cast<size_t>(length));
}
