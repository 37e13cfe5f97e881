// The command builders of the board's control channel.
#include "NetAccess/IsdnCommands.h"

#include "foundation/Trace.h"

#include <cstring>

TRACE_MODULE_OF(trace_modules::kNetAccessApi);

namespace {

namespace off = isdn_offset;

// Bearer law field of CALL_REQUEST by the hub's law mode.
constexpr std::uint32_t kBearerLawMode1 = 0x20000;
// Any law mode other than 1 gets this bearer law value.
constexpr std::uint32_t kBearerLawDefault = 1;

// Clears the buffer and writes the header of a command.
void Begin(IsdnCommandBuffer& buffer, std::uint8_t lapdid, IsdnCommand code) {
    // Every builder starts from a zeroed buffer, so bytes it does not write are zero even when the
    // buffer is reused.
    buffer.fill(0);
    buffer[off::kLapdId] = lapdid;
    buffer[off::kCode] = static_cast<std::uint8_t>(code);
}

// This adds the layer-4 reference and the call reference, each little-endian 16-bit, to the
// header.
void BeginCall(IsdnCommandBuffer& buffer, std::uint8_t lapdid, IsdnCommand code, std::uint16_t l4Ref,
               std::uint16_t callRef) {
    Begin(buffer, lapdid, code);
    WriteLe16(&buffer[off::kL4Ref], l4Ref);
    WriteLe16(&buffer[off::kCallRef], callRef);
}

// The length of text when it has at most limit characters.
bool FitsField(const char* text, std::size_t limit, std::size_t* length) {
    *length = text == nullptr ? 0 : strnlen(text, limit + 1);
    // strnlen reads at most limit+1 characters, so a longer text yields limit+1 and fails without
    // scanning further; null counts as length 0.
    return *length <= limit;
}

// Appends one timeslot pair to a SET_TSI list.
class TsiList {
public:
    explicit TsiList(IsdnCommandBuffer& buffer) : m_buffer(buffer) {}
    // The pair count is written when the list goes out of scope, that is, at the end of the
    // SET_TSI builder that made it.
    ~TsiList() { WriteLe16(&m_buffer[isdn_tsi_offset::kPairCount], m_count); }

    void Add(std::uint32_t first, std::uint32_t second) {
        // Pair n starts 4·n bytes after kPairs and holds two little-endian 16-bit slot numbers.
        std::uint8_t* pair = &m_buffer[isdn_tsi_offset::kPairs + 4 * m_count];
        WriteLe16(pair, first);
        WriteLe16(pair + 2, second);
        ++m_count;
    }
    // Both directions between a span slot and a hub slot.
    void AddDuplex(std::uint32_t span, std::uint32_t in, std::uint32_t out) {
        // AddDuplex adds span to hub-in, then hub-out to span: two pairs for each channel.
        Add(span, in);
        Add(out, span);
    }

private:
    IsdnCommandBuffer& m_buffer;
    std::uint32_t m_count = 0;
};

// The span stream of a T1 port; an unknown lapdid gets `fallback`.
std::uint32_t SpanStream(std::uint8_t lapdid, std::uint32_t fallback) {
    // lapdid 0 and 1 map to their ports' span streams; any other value is traced and gets the
    // caller's fallback.
    if (lapdid == 0)
        return kSpanStreamPort0;
    if (lapdid == 1)
        return kSpanStreamPort1;
    TRACE_INFO("Api: <--SetTsiForPciPriBoard, Invalid lapdid = %d \n", lapdid);
    return fallback;
}

}  // namespace

void BuildCallRequest(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref, std::uint8_t bchan,
                      std::uint32_t lawMode) {
    // The call reference is 0 in a new call request. lawMode 1 selects kBearerLawMode1, and any
    // other value selects kBearerLawDefault.
    BeginCall(buffer, lapdid, IsdnCommand::kCallRequest, l4Ref, 0);
    buffer[12] = bchan;
    buffer[15] = 0xFF;
    WriteLe32(&buffer[16], lawMode == 1 ? kBearerLawMode1 : kBearerLawDefault);
}

bool BuildCallRequestEnBlock(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref, std::uint8_t bchan,
                             const char* called, const char* calling, std::uint32_t lawMode,
                             std::uint8_t presentation) {
    std::size_t calledLength = 0;
    std::size_t callingLength = 0;
    // The called number must have 1 to kMaxWireCalledDigits characters. The calling number may be
    // null or empty. On failure the buffer is zeroed and false is returned.
    const bool fits = FitsField(called, kMaxWireCalledDigits, &calledLength) &&
                      FitsField(calling, kMaxWireCallingDigits, &callingLength) && calledLength > 0;
    if (!fits) {
        buffer.fill(0);
        return false;
    }
    // The plain call request's fields come first; the numbers are then copied with their lengths
    // and no terminator.
    BuildCallRequest(buffer, lapdid, l4Ref, bchan, lawMode);
    WriteLe16(&buffer[off::kCallingLength], static_cast<std::uint32_t>(callingLength));
    buffer[off::kPresentation] = presentation;
    if (callingLength > 0)
        std::memcpy(&buffer[off::kCallingNumber], calling, callingLength);
    WriteLe16(&buffer[off::kCalledLength], static_cast<std::uint32_t>(calledLength));
    std::memcpy(&buffer[off::kCalledNumber], called, calledLength);
    return true;
}

void BuildAlertingRequest(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref, std::uint16_t callRef,
                          std::uint8_t bchan) {
    BeginCall(buffer, lapdid, IsdnCommand::kAlertingRequest, l4Ref, callRef);
    // Here the B-channel is written as 32 bits at offset 48, not as the single byte at 12 that the
    // call request uses.
    WriteLe32(&buffer[48], bchan);
    // The progress indicator the board expects with an alerting answer.
    buffer[273] = 4;
    buffer[274] = 8;
}

void BuildConnectRequest(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref, std::uint16_t callRef) {
    BeginCall(buffer, lapdid, IsdnCommand::kConnectRequest, l4Ref, callRef);
}

void BuildClearRequest(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref, std::uint16_t callRef) {
    BeginCall(buffer, lapdid, IsdnCommand::kClearRequest, l4Ref, callRef);
}

void BuildClearRequestWithCause(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint16_t l4Ref,
                                std::uint16_t callRef, std::uint8_t cause) {
    BuildClearRequest(buffer, lapdid, l4Ref, callRef);
    // The cause byte is written after the clear header, so it survives the zero fill.
    buffer[10] = cause;
}

void BuildRestart(IsdnCommandBuffer& buffer, std::uint8_t lapdid) {
    Begin(buffer, lapdid, IsdnCommand::kRestart);
    buffer[13] = 0xFF;
}

void BuildDisableProtocol(IsdnCommandBuffer& buffer, std::uint8_t lapdid) {
    Begin(buffer, lapdid, IsdnCommand::kDisableProtocol);
}

void BuildEnableProtocol(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint8_t protocol, std::uint8_t switchType,
                         std::uint8_t variant) {
    Begin(buffer, lapdid, IsdnCommand::kEnableProtocol);
    buffer[isdn_protocol_offset::kProtocol] = protocol;
    buffer[isdn_protocol_offset::kSwitchType] = switchType;
    buffer[isdn_protocol_offset::kVariant] = variant;
}

bool BuildEnableQ931Protocol(IsdnCommandBuffer& buffer, std::int32_t lapdid, std::int32_t switchType,
                             std::int32_t variant, const char* spid, const char* directoryNumber) {
    namespace p = isdn_protocol_offset;
    std::size_t spidLength = 0;
    std::size_t numberLength = 0;
    // lapdid must be 0 to 3. The SPID and directory number may fill all but one byte of their
    // fields; on success that last byte stays zero from the fill.
    const bool fits = lapdid >= 0 && lapdid <= 3 && FitsField(spid, p::kSpidSize - 1, &spidLength) &&
                      FitsField(directoryNumber, p::kDirectoryNumberSize - 1, &numberLength);
    if (!fits) {
        buffer.fill(0);
        return false;
    }
    constexpr std::uint8_t kFallback = 2;
    Begin(buffer, static_cast<std::uint8_t>(lapdid), IsdnCommand::kEnableProtocol);
    // An out-of-range switch type (0 to 8 allowed) or variant (0 to 10 allowed) becomes kFallback;
    // for example, switch type 12 is written as 2.
    buffer[p::kSwitchType] = switchType >= 0 && switchType <= 8 ? static_cast<std::uint8_t>(switchType) : kFallback;
    buffer[p::kVariant] = variant >= 0 && variant <= 10 ? static_cast<std::uint8_t>(variant) : kFallback;
    buffer[p::kBasicRate] = 1;
    if (spidLength > 0)
        std::memcpy(&buffer[p::kSpid], spid, spidLength);
    if (numberLength > 0)
        std::memcpy(&buffer[p::kDirectoryNumber], directoryNumber, numberLength);
    return true;
}

void BuildSetHardware(IsdnCommandBuffer& buffer, std::uint8_t clockSource, std::uint8_t clockSecond,
                      BoardType boardType, const IsdnPortHardware (&ports)[2]) {
    // SET_HARDWARE goes out with lapdid 0. Each existing port gets a 16-byte block at 16 + 16·p,
    // so port 1's block starts at 32.
    Begin(buffer, 0, IsdnCommand::kSetHardware);
    buffer[8] = clockSource;
    buffer[9] = clockSecond;
    for (std::size_t p = 0; p < 2; ++p) {
        if (!ports[p].exists)
            continue;
        std::uint8_t* block = &buffer[16 + 16 * p];
        block[0] = ports[p].framing;
        block[1] = ports[p].lineCode;
        // Line length is set only for T1 and impedance only for E1; other board types leave those
        // bytes zero.
        if (boardType == BoardType::kT1)
            block[3] = ports[p].lineLength;
        if (boardType == BoardType::kE1)
            block[4] = ports[p].impedance;
    }
}

void BuildSetTsiT1(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint32_t streamIn, std::uint32_t streamOut) {
    Begin(buffer, lapdid, IsdnCommand::kSetTsi);
    // An unknown lapdid falls back to port 1's stream here, whereas the PRI builders fall back to
    // port 0's.
    const std::uint32_t span = SpanStream(lapdid, kSpanStreamPort1);
    TsiList list(buffer);
    // 24 channels, each duplex, give 48 pairs.
    for (std::uint32_t i = 0; i < 24; ++i)
        list.AddDuplex(span + i, streamIn + i, streamOut + i);
}

void BuildSetTsiPriT1(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint32_t streamIn, std::uint32_t streamOut) {
    Begin(buffer, lapdid, IsdnCommand::kSetTsi);
    const std::uint32_t span = SpanStream(lapdid, kSpanStreamPort0);
    TsiList list(buffer);
    for (std::uint32_t i = 0; i < 23; ++i)
        list.AddDuplex(span + i, streamIn + i, streamOut + i);
    // After 23 B-channels, span timeslot 23 is routed both ways to this lapdid's D-channel stream,
    // for 48 pairs in total.
    list.Add(span + 23, kDChannelStream + lapdid);
    list.Add(kDChannelStream + lapdid, span + 23);
}

void BuildSetTsiPriE1(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint32_t streamIn, std::uint32_t streamOut) {
    Begin(buffer, lapdid, IsdnCommand::kSetTsi);
    const std::uint32_t span = SpanStream(lapdid, kSpanStreamPort0);
    TsiList list(buffer);
    std::uint32_t n = 0;
    // Timeslots 1 to 31 except 16 map to contiguous hub slots: n runs 0 to 29, and timeslot 17
    // gets hub slot 15. That gives 62 pairs with the D-channel.
    for (std::uint32_t t = 1; t <= 31; ++t) {
        if (t == 16)
            continue;  // the signalling timeslot
        list.AddDuplex(span + t, streamIn + n, streamOut + n);
        ++n;
    }
    list.Add(span + 16, kDChannelStream + lapdid);
    list.Add(kDChannelStream + lapdid, span + 16);
}

void BuildSetTsiPci(IsdnCommandBuffer& buffer, std::uint8_t lapdid) {
    Begin(buffer, lapdid, IsdnCommand::kSetTsi);
    // Only the header uses lapdid. Four streams lie 0x100 apart. Their three channels each use hub
    // slots n = 0 to 11 inbound and n + 2048 outbound; for example, stream 1, channel 0 maps to 3
    // and from 2051. That makes 32 pairs.
    constexpr std::uint32_t kOutOffset = 2048;
    TsiList list(buffer);
    std::uint32_t n = 0;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t stream = kSpanStreamPort0 + 0x100 * k;
        for (std::uint32_t c = 0; c < 3; ++c, ++n) {
            list.Add(stream + c, n);
            list.Add(n + kOutOffset, stream + c);
        }
        list.Add(kDChannelStream + k, stream + 2);
        list.Add(stream + 2, kDChannelStream + k);
    }
}

void BuildEnableCas(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint8_t bchan,
                    const IsdnCasSettings& settings) {
    // The trunks, port value and CAS mode come from settings; the other bytes written are fixed
    // values.
    Begin(buffer, lapdid, IsdnCommand::kEnableCas);
    buffer[12] = bchan;
    WriteLe16(&buffer[22], 2);
    WriteLe16(&buffer[74], 0x41);
    buffer[90] = 1;
    buffer[91] = 1;
    buffer[92] = settings.incomingTrunk;
    buffer[93] = settings.outgoingTrunk;
    buffer[94] = 17;
    buffer[95] = settings.portValue;
    buffer[96] = settings.casMode;
}

void BuildDisableCas(IsdnCommandBuffer& buffer, std::uint8_t lapdid, std::uint8_t bchan) {
    Begin(buffer, lapdid, IsdnCommand::kDisableCas);
    buffer[12] = bchan;
}

// This is a command that is only the header: lapdid and code with the rest zeroed.
void BuildRequest(IsdnCommandBuffer& buffer, std::uint8_t lapdid, IsdnCommand code) { Begin(buffer, lapdid, code); }

const char* BoardTypeName(BoardType type) {
    // kBasicRate and kOther are both named "BRI". The return after the switch covers a value
    // outside the enumerators.
    switch (type) {
    case BoardType::kT1:
        return "T1";
    case BoardType::kE1:
        return "E1";
    case BoardType::kBasicRate:
    case BoardType::kOther:
        return "BRI";
    }
    return "BRI";
}
