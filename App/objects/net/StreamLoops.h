// The send and receive loops of the stream sockets: whole buffers over the
// single calls of the platform layer.
#pragma once

#include "platform/Socket.h"

// Receives until length bytes are in. The peer closing returns the bytes so
// far; an error returns -1, except a would-block error after some bytes,
// which returns the bytes so far.
[[nodiscard]] int ReceiveAll(platform::SocketHandle socket, void* buffer, int length);

// Sends until all bytes are out and returns length, within the socket's send
// time-out for the whole buffer (not for each piece the peer takes); an error
// or the time-out returns -1.
[[nodiscard]] int SendAll(platform::SocketHandle socket, const void* bytes, int length);
