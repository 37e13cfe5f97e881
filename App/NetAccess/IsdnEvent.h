// IsdnEvent: one event message read from a board's control channel, checked
// before anything acts on it: the header, the fields its code carries, and the
// numbers of an incoming call bounded by their fields.
//
// The event keeps its own zero-padded copy of the bytes, so that every field
// read stays inside the buffer whatever the board sent.
#pragma once

#include "NetAccess/IsdnMessages.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Why an event was refused.
enum class IsdnEventFault : std::uint8_t {
    kNone,
    kShort,           // shorter than its code's fields
    kUnknownCode,     // a message type the hub does not know
    kCallingTooLong,  // SETUP_IND calling number longer than its field
    kCalledTooLong,   // SETUP_IND called number longer than its field
};

// A short text for trace lines.
const char* IsdnEventFaultText(IsdnEventFault fault);

class IsdnEvent {
public:
    // Reads size bytes (at most kIsdnMessageSize are used). Anything but
    // kNone leaves the event empty.
    [[nodiscard]] IsdnEventFault Read(const std::uint8_t* data, std::size_t size);

    std::uint8_t LapdId() const { return m_bytes[isdn_offset::kLapdId]; }
    std::uint8_t Code() const { return m_bytes[isdn_offset::kCode]; }
    std::uint16_t L4Ref() const { return ReadLe16(&m_bytes[isdn_offset::kL4Ref]); }
    std::uint16_t CallRef() const { return ReadLe16(&m_bytes[isdn_offset::kCallRef]); }
    std::uint8_t Bchan() const { return m_bytes[isdn_offset::kBchan]; }
    // Status byte: D-channel state, B-channel or CAS status, error code, cause
    // of CALL_REJECT.
    std::uint8_t Status() const { return m_bytes[isdn_offset::kStatus]; }
    // Cause of DISCONNECT and CLEAR_REQUEST; layer-2 error of D_CHANNEL_STATUS.
    std::uint8_t Cause() const { return m_bytes[isdn_offset::kCause]; }
    // Any byte of the event (0 past what the board sent); offsets at or past
    // kIsdnMessageSize read 0.
    std::uint8_t Byte(std::size_t offset) const { return offset < m_bytes.size() ? m_bytes[offset] : 0; }

    // SETUP_IND numbers, NUL-terminated, each within its field.
    const char* CallingNumber() const { return m_calling.data(); }
    const char* CalledNumber() const { return m_called.data(); }

    // The raw bytes.
    const std::array<std::uint8_t, kIsdnMessageSize>& Bytes() const { return m_bytes; }

private:
    IsdnEventFault ReadNumbers();
    void Clear();

    std::array<std::uint8_t, kIsdnMessageSize> m_bytes{};
    std::array<char, kMaxWireCallingDigits + 1> m_calling{};
    std::array<char, kMaxWireCalledDigits + 1> m_called{};
};

// The bytes an event of this code must hold, 0 for a code the hub does not
// know. SETUP_IND's numbers are checked apart.
std::size_t IsdnEventMinimumSize(std::uint8_t code);
