// The fixed layout of the binary messages on a board's control channel: the
// commands the hub writes and the events the board returns, all 512 bytes,
// multi-byte fields little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of every command and event buffer.
inline constexpr std::size_t kIsdnMessageSize = 512;

// The common header of commands and events.
namespace isdn_offset {
inline constexpr std::size_t kLapdId = 0;
inline constexpr std::size_t kCode = 1;
inline constexpr std::size_t kL4Ref = 2;       // u16, the hub's call reference
inline constexpr std::size_t kCallRef = 4;     // u16, the board's call reference
inline constexpr std::size_t kBchan = 6;       // events: one byte
inline constexpr std::size_t kHeaderSize = 7;  // the bytes every event must hold

// Event fields after the header.
inline constexpr std::size_t kStatus = 16;         // D/B-channel state, CAS status, error, cause of CALL_REJECT
inline constexpr std::size_t kCause = 18;          // cause of DISCONNECT and CLEAR_REQUEST, layer-2 error
inline constexpr std::size_t kAlarms = 16;         // LINE_STATUS: four alarm bytes per port
inline constexpr std::size_t kBoardLineType = 16;  // BOARD_ID: the line type
inline constexpr std::size_t kBoardRevision = 17;  // BOARD_ID: the revision byte

// Number fields shared by CALL_REQUEST_EN_BLOCK and SETUP_IND.
inline constexpr std::size_t kCallingLength = 20;  // u16
inline constexpr std::size_t kPresentation = 24;
inline constexpr std::size_t kCallingNumber = 26;
inline constexpr std::size_t kCalledLength = 52;  // u16
inline constexpr std::size_t kCalledNumber = 56;
}  // namespace isdn_offset

// Longest calling number on the wire: its text runs from offset 26 up to the
// called number's length at 52.
inline constexpr std::size_t kMaxWireCallingDigits = isdn_offset::kCalledLength - isdn_offset::kCallingNumber;
// Longest called number: the size of the line's called-number field.
inline constexpr std::size_t kMaxWireCalledDigits = 31;

// Codes of the commands the hub writes.
enum class IsdnCommand : std::uint8_t {
    kCallRequest = 0x81,
    kAlertingRequest = 0x83,
    kConnectRequest = 0x84,
    kClearRequest = 0x85,
    kDisableProtocol = 0xA1,
    kRestart = 0xA4,
    kRequestDChannelStatus = 0xA5,
    kSetHardware = 0xA7,
    kRequestLineConfig = 0xA8,
    kSetTsi = 0xA9,
    kEnableProtocol = 0xB6,
    kRequestAbcdData = 0xBC,
    kRequestBoardId = 0xC1,
    kEnableCas = 0xC6,
    kDisableCas = 0xC7,
};

// Codes of the events the board returns.
namespace isdn_event {
inline constexpr std::uint8_t kSetupInd = 1;
inline constexpr std::uint8_t kProgress = 2;
inline constexpr std::uint8_t kAlerting = 3;
inline constexpr std::uint8_t kConnect = 4;
inline constexpr std::uint8_t kDisconnect = 5;
inline constexpr std::uint8_t kClearRequest = 6;
inline constexpr std::uint8_t kStatusInd = 7;
inline constexpr std::uint8_t kSetupAck = 10;
inline constexpr std::uint8_t kInfo = 11;
inline constexpr std::uint8_t kRestart = 13;
inline constexpr std::uint8_t kFirstUnsupported = 16;
inline constexpr std::uint8_t kLastUnsupported = 21;
inline constexpr std::uint8_t kRawQData = 22;
inline constexpr std::uint8_t kUniversal = 23;
inline constexpr std::uint8_t kError = 32;
inline constexpr std::uint8_t kDChannelStatus = 33;
inline constexpr std::uint8_t kBChannelStatus = 34;
inline constexpr std::uint8_t kLineStatus = 35;
inline constexpr std::uint8_t kLineConfig = 36;
inline constexpr std::uint8_t kCfgIsdnAck = 50;
inline constexpr std::uint8_t kPreSeize = 51;
inline constexpr std::uint8_t kSeizeComp = 52;
inline constexpr std::uint8_t kAbcdData = 53;
inline constexpr std::uint8_t kCallProceeding = 58;
inline constexpr std::uint8_t kBoardId = 59;
inline constexpr std::uint8_t kCallReject = 61;
inline constexpr std::uint8_t kHookflash = 62;
inline constexpr std::uint8_t kCasStatus = 64;
}  // namespace isdn_event

// The status byte of B_CHANNEL_STATUS and CAS_STATUS.
namespace isdn_channel_status {
inline constexpr std::uint8_t kOutOfService = 0;
inline constexpr std::uint8_t kRestarting = 1;
inline constexpr std::uint8_t kMaintenance = 2;
inline constexpr std::uint8_t kInService = 3;
}  // namespace isdn_channel_status

// The D-channel states of D_CHANNEL_STATUS.
namespace isdn_dchannel {
inline constexpr std::uint8_t kNotEstablished = 0;
inline constexpr std::uint8_t kEstablishing = 1;
inline constexpr std::uint8_t kEstablished = 2;
}  // namespace isdn_dchannel

// Q.931 causes the hub itself sends or tests for.
namespace isdn_cause {
inline constexpr std::uint8_t kNormalClearing = 16;
inline constexpr std::uint8_t kUserBusy = 17;
inline constexpr std::uint8_t kNormalUnspecified = 31;
}  // namespace isdn_cause

// Little-endian access to message bytes; callers check the bounds.
inline std::uint16_t ReadLe16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline void WriteLe16(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void WriteLe32(std::uint8_t* bytes, std::uint32_t value) {
    WriteLe16(bytes, value);
    WriteLe16(bytes + 2, value >> 16);
}
