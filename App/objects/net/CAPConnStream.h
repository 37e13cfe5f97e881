// CAPConnStream: one accepted director-console TCP connection as the byte
// stream of its framed channel. Deleting it closes the connection.
//
// Threading: one thread may Read while another Writes. A write to a console
// that has stopped reading fails after the write time-out instead of
// blocking its thread for ever; a read fails at its deadline, so a console
// that sends a frame a byte at a time holds its reader no longer than that.
// The deadline is set and read by the reading thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/FramedChannel.h"
#include "objects/net/TcpSocket.h"

class CAPConnStream : public CTcpSocket, public CByteStream {
public:
    // How long one write may wait for room before it fails.
    static constexpr int kDefaultWriteTimeoutMs = 30000;

    // No connection yet: the server's accept gives it one.
    CAPConnStream() = default;
    ~CAPConnStream() override = default;

    // The receive loop; true when all count bytes came before the read deadline.
    [[nodiscard]] bool Read(void* buffer, size_t count) override;
    // The send loop; true when all count bytes went out.
    [[nodiscard]] bool Write(const void* buffer, size_t count) override;
    // True when bytes (or the peer's close) can be read at once.
    [[nodiscard]] bool Poll() override;

    void SetWriteTimeout(int milliseconds) { m_nWriteTimeoutMs = milliseconds; }
    // Reads from now on fail when their bytes have not all come by this time (monotonic
    // milliseconds of the current clock); kNoDeadline lets them wait for ever.
    void SetReadDeadline(uint64_t deadlineMs) { m_nReadDeadlineMs = deadlineMs; }
    // Waits until bytes (or the peer's close) can be read; false when the deadline passed first
    // or the wait failed. The clock is looked at every kDeadlineCheckMs, so that a test that
    // moves it is noticed at once.
    [[nodiscard]] bool WaitReadableUntil(uint64_t deadlineMs);

    static constexpr uint64_t kNoDeadline = 0;
    static constexpr int kDeadlineCheckMs = 50;

private:
    int m_nWriteTimeoutMs = kDefaultWriteTimeoutMs;
    uint64_t m_nReadDeadlineMs = kNoDeadline;
};
