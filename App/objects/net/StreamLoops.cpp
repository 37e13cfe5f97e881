// The send and receive loops of the stream sockets.
#include "objects/net/StreamLoops.h"

#include <cstddef>

int ReceiveAll(platform::SocketHandle socket, void* buffer, int length) {
    auto* bytes = static_cast<char*>(buffer);
    int received = 0;
    while (received < length) {
        const int result = platform::ReceiveBytes(socket, bytes + received, static_cast<size_t>(length - received));
        if (result == 0)
            return received;
        if (result < 0)
            return platform::LastSocketError() == platform::kErrWouldBlock && received > 0 ? received : result;
        received += result;
    }
    return received;
}

int SendAll(platform::SocketHandle socket, const void* bytes, int length) {
    const auto* data = static_cast<const char*>(bytes);
    int sent = 0;
    while (sent < length) {
        const int result = platform::SendBytes(socket, data + sent, static_cast<size_t>(length - sent));
        if (result == 0)
            return sent;
        if (result < 0)
            return result;
        sent += result;
    }
    return sent;
}
