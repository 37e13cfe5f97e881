// A port's command writer and event reader.
#include "NetAccess/NetIsdnApi.h"

#include "NetAccess/IsdnEvent.h"
#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kNetAccessApi);

// The port index becomes the lapdid that every command of this writer carries.
CNetIsdnApi::CNetIsdnApi(std::uint32_t boardIndex, std::uint32_t /*circuitType*/, std::uint32_t busType,
                         std::uint32_t busBoard, std::uint32_t portNumber, std::int32_t portIndex,
                         std::uint32_t lawMode)
    : CNetIrpDrv(busType, busBoard, portNumber), m_lapdId(portIndex), m_boardIndex(boardIndex), m_lawMode(lawMode) {}

// m_lapdId keeps its default of -1, so Lapd() puts 255 in the commands this writer builds.
CNetIsdnApi::CNetIsdnApi(std::uint32_t boardIndex, std::uint32_t busType, std::uint32_t busBoard)
    : CNetIrpDrv(busType, busBoard), m_boardIndex(boardIndex) {}

void CNetIsdnApi::TraceIfUnsent(std::uint32_t result, const char* command) const {
    // Only nonzero results are traced, including kNumberTooLong.
    if (result != 0)
        TRACE_ERROR("CNetIsdnApi::%s: not written on lapdid %d, result 0x%X\n", command, m_lapdId,
                    static_cast<unsigned>(result));
}

// The caller must hold m_mutex, because m_buffer is shared by every send of this port.
std::uint32_t CNetIsdnApi::isdnSendCtrlMsg() { return ControlWrite(m_buffer.data()); }

std::uint32_t CNetIsdnApi::SendCallRequest(std::uint8_t bchan, std::uint16_t l4Ref) {
    // The lock spans build and write, so a send from another thread cannot overwrite the buffer
    // before it is written.
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildCallRequest(m_buffer, Lapd(), l4Ref, bchan, m_lawMode);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendCallRequestEnBlock(std::uint8_t bchan, const char* called, const char* calling,
                                                  std::uint16_t l4Ref, std::uint8_t presentation) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A failed build means a number did not fit; nothing is written and the buffer's partial
    // contents are overwritten by the next send.
    if (!BuildCallRequestEnBlock(m_buffer, Lapd(), l4Ref, bchan, called, calling, m_lawMode, presentation))
        return kNumberTooLong;
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendAlertingRequest(std::uint16_t l4Ref, std::uint16_t callRef, std::uint8_t bchan) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildAlertingRequest(m_buffer, Lapd(), l4Ref, callRef, bchan);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendConnectRequest(std::uint16_t l4Ref, std::uint16_t callRef) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildConnectRequest(m_buffer, Lapd(), l4Ref, callRef);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendClearRequest(std::uint16_t l4Ref, std::uint16_t callRef) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildClearRequest(m_buffer, Lapd(), l4Ref, callRef);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendClearRequestWithCause(std::uint16_t l4Ref, std::uint16_t callRef, std::uint8_t cause) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildClearRequestWithCause(m_buffer, Lapd(), l4Ref, callRef, cause);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendRestart() {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildRestart(m_buffer, Lapd());
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendEnableProtocol(std::uint8_t protocol, std::uint8_t switchType, std::uint8_t variant) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildEnableProtocol(m_buffer, Lapd(), protocol, switchType, variant);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendRequest(IsdnCommand code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildRequest(m_buffer, Lapd(), code);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendDisableProtocol() {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildDisableProtocol(m_buffer, Lapd());
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::EnableQ931Protocol(std::int32_t switchType, std::int32_t variant, const char* spid,
                                              const char* directoryNumber) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Passes the full m_lapdId rather than the byte Lapd() gives; the build can refuse a number
    // that does not fit.
    if (!BuildEnableQ931Protocol(m_buffer, m_lapdId, switchType, variant, spid, directoryNumber))
        return kNumberTooLong;
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendEnableCas(std::uint8_t bchan, const IsdnCasSettings& settings) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildEnableCas(m_buffer, Lapd(), bchan, settings);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendDisableCas(std::uint8_t bchan) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildDisableCas(m_buffer, Lapd(), bchan);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendSetTsiT1(std::uint32_t streamIn, std::uint32_t streamOut) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildSetTsiT1(m_buffer, Lapd(), streamIn, streamOut);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendSetTsiPriT1(std::uint32_t streamIn, std::uint32_t streamOut) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildSetTsiPriT1(m_buffer, Lapd(), streamIn, streamOut);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendSetTsiPriE1(std::uint32_t streamIn, std::uint32_t streamOut) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildSetTsiPriE1(m_buffer, Lapd(), streamIn, streamOut);
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendSetTsiPci() {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildSetTsiPci(m_buffer, Lapd());
    return isdnSendCtrlMsg();
}

std::uint32_t CNetIsdnApi::SendSetHardware(std::uint8_t clockSource, std::uint8_t clockSecond, BoardType boardType,
                                           const IsdnPortHardware (&ports)[2]) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BuildSetHardware(m_buffer, clockSource, clockSecond, boardType, ports);
    return isdnSendCtrlMsg();
}

// The identity request goes out with lapdid 0 whatever this writer's own lapdid is.
std::int32_t CNetIsdnApi::RequestBoardIdentity(bool wantRevision) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        BuildRequest(m_buffer, 0, IsdnCommand::kRequestBoardId);
        if (isdnSendCtrlMsg() != platform::kNaiSuccess)
            return kNoIdentity;
    }
    std::uint8_t event[kIsdnMessageSize];
    // Other events that arrive first are passed over; a read that times out
    // or fails ends the wait.
    while (WaitForCardEvent(event) == platform::kNaiSuccess) {
        if (event[isdn_offset::kCode] != isdn_event::kBoardId)
            continue;
        // With wantRevision the raw revision byte is returned, for example 5 when the board
        // reports revision byte 5.
        if (wantRevision)
            return event[isdn_offset::kBoardRevision];
        // The line-type byte selects the board type; for example line type 3 yields kE1.
        switch (event[isdn_offset::kBoardLineType]) {
        case 1:
        case 2:
            return static_cast<std::int32_t>(BoardType::kT1);
        case 3:
            return static_cast<std::int32_t>(BoardType::kE1);
        case 4:
        case 5:
            return static_cast<std::int32_t>(BoardType::kBasicRate);
        default:
            return static_cast<std::int32_t>(BoardType::kOther);
        }
    }
    TRACE_INFO("Api: board %u gave no identity\n", m_boardIndex);
    return kNoIdentity;
}

std::uint32_t CNetIsdnApi::WaitForCardEvent(std::uint8_t* buffer) {
    // Returns kNaiInvalidHandle without calling the library. This includes a handle that Close has
    // set to 0.
    if (!IsOpen()) {
        TRACE_ERROR("WaitForCardEvent: Invalid Handle \n");
        return platform::kNaiInvalidHandle;
    }
    return ControlRead(buffer);
}
