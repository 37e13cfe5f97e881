// CAPConnStream: a director-console connection as a byte stream.
#include "objects/net/CAPConnStream.h"

#include <climits>

bool CAPConnStream::Read(void* buffer, size_t count) {
    if (count > INT_MAX)
        return false;
    return Receive(buffer, static_cast<int>(count)) == static_cast<int>(count);
}

bool CAPConnStream::Write(const void* buffer, size_t count) {
    if (count > INT_MAX || !IsOpen())
        return false;
    if (platform::SetSendTimeout(GetHandle(), m_nWriteTimeoutMs) != 0)
        return false;
    return Send(buffer, static_cast<int>(count)) == static_cast<int>(count);
}

bool CAPConnStream::Poll() { return WaitForRead(0) > 0; }
