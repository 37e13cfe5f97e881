// CAPConnStream: a director-console connection as a byte stream.
#include "objects/net/CAPConnStream.h"

#include "platform/Clock.h"

#include <algorithm>
#include <climits>

bool CAPConnStream::Read(void* buffer, size_t count) {
    // Receive and the int results below count in int, so a larger request is refused up front.
    if (count > INT_MAX)
        return false;
    // With no deadline, one blocking Receive must deliver every byte.
    if (m_nReadDeadlineMs == kNoDeadline)
        return Receive(buffer, static_cast<int>(count)) == static_cast<int>(count);
    auto* bytes = static_cast<char*>(buffer);
    // With a deadline, each pass waits for readability and then takes whatever has arrived, so a
    // frame that comes a byte at a time still ends at the deadline. A result of 0 (the peer
    // closed) or below (an error) fails the read.
    for (size_t received = 0; received < count;) {
        if (!WaitReadableUntil(m_nReadDeadlineMs))
            return false;
        const int result = platform::ReceiveBytes(GetHandle(), bytes + received, count - received);
        if (result <= 0)
            return false;
        received += static_cast<size_t>(result);
    }
    return true;
}

bool CAPConnStream::WaitReadableUntil(uint64_t deadlineMs) {
    for (;;) {
        const uint64_t now = platform::CurrentClock().MonotonicMs();
        if (now >= deadlineMs)
            return false;
        // Waits in slices of at most kDeadlineCheckMs. With 120 ms left, that is 50, 50 and then
        // 20. A slice that returns 0 timed out, so the clock is read again; a negative value is a
        // failed wait.
        const int ready = WaitForRead(static_cast<int>(std::min<uint64_t>(deadlineMs - now, kDeadlineCheckMs)));
        if (ready != 0)
            return ready > 0;
    }
}

bool CAPConnStream::Write(const void* buffer, size_t count) {
    if (count > INT_MAX || !IsOpen())
        return false;
    // Fails once m_nWriteTimeoutMs passes without every byte sent.
    return platform::SendAllBytesWithin(GetHandle(), buffer, count, m_nWriteTimeoutMs) == static_cast<int>(count);
}

// A zero time-out makes this a check that never blocks.
bool CAPConnStream::Poll() { return WaitForRead(0) > 0; }
