// Builders of the commands the hub writes to a board's control channel: each
// clears the 512-byte buffer and fills one command in the fixed layout, with
// the port's D-channel number (lapdid) in its first byte. Unnamed bytes stay 0.
//
// The builders check nothing about the board or the call; the line layer does.
// Where a text or count would not fit its field the builder refuses, leaving
// the buffer cleared, so that no field ever runs into the next.
#pragma once

#include "NetAccess/IsdnMessages.h"

#include <array>
#include <cstdint>

using IsdnCommandBuffer = std::array<std::uint8_t, kIsdnMessageSize>;

// CALL_REQUEST without numbers: bchan and the L4 reference; call reference 0.
// lawMode is the hub's "LawMode" setting (1 selects the other bearer law).
void BuildCallRequest(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref, std::uint8_t bchan,
                      std::uint32_t lawMode);

// CALL_REQUEST_EN_BLOCK: as CALL_REQUEST, with both numbers and the
// presentation byte ("BlockCallerID"). False when called is empty or longer
// than kMaxWireCalledDigits, or calling longer than kMaxWireCallingDigits.
[[nodiscard]] bool BuildCallRequestEnBlock(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref,
                                           std::uint8_t bchan, const char* called, const char* calling,
                                           std::uint32_t lawMode, std::uint8_t presentation);

void BuildAlertingRequest(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref, std::uint16_t callRef,
                          std::uint8_t bchan);
void BuildConnectRequest(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref, std::uint16_t callRef);
// CLEAR_REQUEST without a cause.
void BuildClearRequest(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref, std::uint16_t callRef);
// CLEAR_REQUEST with a cause (17 to reject a call as busy).
void BuildClearRequestWithCause(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref,
                                std::uint16_t callRef, std::uint8_t cause);
// RESTART of all B-channels.
void BuildRestart(IsdnCommandBuffer& buffer, std::uint8_t lapdid);
void BuildDisableProtocol(IsdnCommandBuffer& buffer, std::uint8_t lapdid);

// Where ENABLE_PROTOCOL carries its values.
namespace isdn_protocol_offset {
inline constexpr std::size_t kProtocol = 8;
inline constexpr std::size_t kSwitchType = 9;
inline constexpr std::size_t kVariant = 10;
inline constexpr std::size_t kBasicRate = 11;  // 1 in the basic-rate form
inline constexpr std::size_t kSpid = 16;
inline constexpr std::size_t kDirectoryNumber = 40;
inline constexpr std::size_t kSpidSize = 24;             // with its NUL
inline constexpr std::size_t kDirectoryNumberSize = 32;  // with its NUL
}  // namespace isdn_protocol_offset

// ENABLE_PROTOCOL for a primary-rate port.
void BuildEnableProtocol(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint8_t protocol, std::uint8_t switchType,
                         std::uint8_t variant);
// ENABLE_PROTOCOL for a basic-rate port. A switch type outside 0..8 or a
// variant outside 0..10 becomes 2. False for a lapdid outside 0..3 or a SPID
// or directory number too long for its field.
[[nodiscard]] bool BuildEnableQ931Protocol(IsdnCommandBuffer& buffer, std::int32_t lapdid, std::int32_t switchType,
                                           std::int32_t variant, const char* spid, const char* directoryNumber);

// What SET_HARDWARE says of one port.
struct IsdnPortHardware {
    bool exists = false;
    std::uint8_t framing = 0;
    std::uint8_t lineCode = 0;
    std::uint8_t lineLength = 0;  // sent for T1 boards
    std::uint8_t impedance = 0;   // sent for E1 boards
};

// Board types, from the board's identity.
enum class BoardType : std::uint8_t { kT1 = 0, kE1 = 1, kBasicRate = 2, kOther = 3 };

// The board type as the consoles list it: "T1", "E1", or "BRI" for every other board.
const char* BoardTypeName(BoardType type);

// SET_HARDWARE for one board, always with lapdid 0.
void BuildSetHardware(IsdnCommandBuffer& buffer, std::uint8_t clockSource, std::uint8_t clockSecond,
                      BoardType boardType, const IsdnPortHardware (&ports)[2]);

// The span stream of the port with this lapdid.
inline constexpr std::uint32_t kSpanStreamPort0 = 0x1000;
inline constexpr std::uint32_t kSpanStreamPort1 = 0x1100;
// The D-channel stream base; lapdid is added.
inline constexpr std::uint32_t kDChannelStream = 0x2000;

// SET_TSI forms; streamIn and streamOut are the port's stream bases.
void BuildSetTsiT1(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint32_t streamIn, std::uint32_t streamOut);
void BuildSetTsiPriT1(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint32_t streamIn, std::uint32_t streamOut);
void BuildSetTsiPriE1(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint32_t streamIn, std::uint32_t streamOut);
void BuildSetTsiPci(IsdnCommandBuffer& buffer, std::uint8_t lapdid);

// What ENABLE_CAS says of a robbed-bit port.
struct IsdnCasSettings {
    std::uint8_t incomingTrunk = 0;
    std::uint8_t outgoingTrunk = 0;
    std::uint8_t portValue = 0;  // the first of the port's two zero values
    std::uint8_t casMode = 0;
};

void BuildEnableCas(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint8_t bchan,
                    const IsdnCasSettings& settings);
void BuildDisableCas(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint8_t bchan);

// A request with an empty body: board identity, line configuration, ABCD
// data or D-channel status.
void BuildRequest(IsdnCommandBuffer& buffer, std::uint8_t lapdid, IsdnCommand code);

// SET_TSI layout: the pair count and where the pairs begin.
namespace isdn_tsi_offset {
inline constexpr std::size_t kPairCount = 8;
inline constexpr std::size_t kPairs = 12;
}  // namespace isdn_tsi_offset
