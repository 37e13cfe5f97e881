// CAPConnStream: one accepted director-console TCP connection as the byte
// stream of its framed channel. Deleting it closes the connection.
//
// Threading: one thread may Read while another Writes. A write to a console
// that has stopped reading fails after the write time-out instead of
// blocking its thread for ever.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/FramedChannel.h"
#include "objects/net/TcpSocket.h"

class CAPConnStream : public CTcpSocket, public CByteStream {
public:
    // How long a write may go without moving a byte before it fails.
    static constexpr int kDefaultWriteTimeoutMs = 30000;

    // No connection yet: the server's accept gives it one.
    CAPConnStream() = default;
    ~CAPConnStream() override = default;

    // The receive loop; true when all count bytes came.
    [[nodiscard]] bool Read(void* buffer, size_t count) override;
    // The send loop; true when all count bytes went out.
    [[nodiscard]] bool Write(const void* buffer, size_t count) override;
    // True when bytes (or the peer's close) can be read at once.
    [[nodiscard]] bool Poll() override;

    void SetWriteTimeout(int milliseconds) { m_nWriteTimeoutMs = milliseconds; }

private:
    int m_nWriteTimeoutMs = kDefaultWriteTimeoutMs;
};
