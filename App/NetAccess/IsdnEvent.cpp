// Reading and checking the board's event messages.
#include "NetAccess/IsdnEvent.h"

#include <algorithm>
#include <cstring>

namespace {

namespace ev = isdn_event;
namespace off = isdn_offset;

// LINE_STATUS: four alarm bytes for each of two ports from offset 16.
constexpr std::size_t kLineStatusSize = off::kAlarms + 8;
// Line configuration: the framing, code and length bytes of port 1 end at 27 + 16.
constexpr std::size_t kLineConfigSize = 27 + 16 + 1;
// ABCD data: port 1's values start at 48, one per line, at most 31 lines.
constexpr std::size_t kAbcdSize = 48 + 31;

}  // namespace

const char* IsdnEventFaultText(IsdnEventFault fault) {
    switch (fault) {
    case IsdnEventFault::kNone:
        return "ok";
    case IsdnEventFault::kShort:
        return "event too short";
    case IsdnEventFault::kUnknownCode:
        return "unknown message type";
    case IsdnEventFault::kCallingTooLong:
        return "calling number longer than its field";
    case IsdnEventFault::kCalledTooLong:
        return "called number longer than its field";
    }
    return "?";
}

// Gives the bytes each known code's fields need, from the offsets: header-only events 7, status
// events 17, BOARD_ID 18, cause events 19, LINE_STATUS 24, line configuration 44, ABCD data 79.
// SETUP_IND needs the 56 bytes before its called-number text, whose length Read checks.
std::size_t IsdnEventMinimumSize(std::uint8_t code) {
    switch (code) {
    case ev::kProgress:
    case ev::kAlerting:
    case ev::kConnect:
    case ev::kStatusInd:
    case ev::kSetupAck:
    case ev::kInfo:
    case ev::kRestart:
    case ev::kRawQData:
    case ev::kUniversal:
    case ev::kCfgIsdnAck:
    case ev::kPreSeize:
    case ev::kSeizeComp:
    case ev::kCallProceeding:
    case ev::kHookflash:
        return off::kHeaderSize;
    case ev::kError:
    case ev::kBChannelStatus:
    case ev::kCallReject:
    case ev::kCasStatus:
        return off::kStatus + 1;
    case ev::kBoardId:
        return off::kBoardRevision + 1;
    case ev::kDisconnect:
    case ev::kClearRequest:
    case ev::kDChannelStatus:
        return off::kCause + 1;
    case ev::kLineStatus:
        return kLineStatusSize;
    case ev::kLineConfig:
        return kLineConfigSize;
    case ev::kAbcdData:
        return kAbcdSize;
    case ev::kSetupInd:
        return off::kCalledNumber;
    default:
        break;
    }
    // Codes 16 to 21 are accepted with the header alone; any other code returns 0 and Read refuses
    // it as unknown.
    if (code >= ev::kFirstUnsupported && code <= ev::kLastUnsupported)
        return off::kHeaderSize;
    return 0;
}

IsdnEventFault IsdnEvent::Read(const std::uint8_t* data, std::size_t size) {
    // Cleared first so that every refusal below leaves an empty event.
    Clear();
    if (data == nullptr || size < off::kHeaderSize)
        return IsdnEventFault::kShort;
    const std::size_t minimum = IsdnEventMinimumSize(data[off::kCode]);
    if (minimum == 0)
        return IsdnEventFault::kUnknownCode;
    if (size < minimum)
        return IsdnEventFault::kShort;
    // At most 512 bytes are kept; past a shorter event the zeros from Clear remain.
    std::memcpy(m_bytes.data(), data, std::min(size, m_bytes.size()));
    if (Code() != ev::kSetupInd)
        return IsdnEventFault::kNone;
    // For SETUP_IND both lengths lie inside the 56 bytes already required, and the calling text
    // ends by 52, so only the called text can pass what was received: a called length of 10 ends
    // at 66, and a 60-byte event is refused as short.
    const std::size_t end = std::min(size, m_bytes.size());
    const IsdnEventFault fault = ReadNumbers();
    const std::size_t calledEnd = off::kCalledNumber + ReadLe16(&m_bytes[off::kCalledLength]);
    if (fault == IsdnEventFault::kNone && calledEnd > end) {
        Clear();
        return IsdnEventFault::kShort;
    }
    if (fault != IsdnEventFault::kNone)
        Clear();
    return fault;
}

// Copies from the zero-padded copy, not the caller's data, so the lengths need only fit their
// fields (26 and 31); each array has room for the closing NUL.
IsdnEventFault IsdnEvent::ReadNumbers() {
    const std::size_t callingLength = ReadLe16(&m_bytes[off::kCallingLength]);
    const std::size_t calledLength = ReadLe16(&m_bytes[off::kCalledLength]);
    if (callingLength > kMaxWireCallingDigits)
        return IsdnEventFault::kCallingTooLong;
    if (calledLength > kMaxWireCalledDigits)
        return IsdnEventFault::kCalledTooLong;
    std::memcpy(m_calling.data(), &m_bytes[off::kCallingNumber], callingLength);
    m_calling[callingLength] = '\0';
    std::memcpy(m_called.data(), &m_bytes[off::kCalledNumber], calledLength);
    m_called[calledLength] = '\0';
    return IsdnEventFault::kNone;
}

// Afterwards every accessor reads 0 and both numbers are empty.
void IsdnEvent::Clear() {
    m_bytes.fill(0);
    m_calling.fill('\0');
    m_called.fill('\0');
}
