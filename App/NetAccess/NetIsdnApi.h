// CNetIsdnApi: the command writer of one port: it builds each command in the
// fixed layout (IsdnCommands.h) with the port's D-channel number and writes it
// on the port's control channel, and it reads the board's events.
//
// Threading: any thread may send; one command is built and written at a time.
// One thread reads events (WaitForCardEvent) while others send.
#pragma once

#include "NetAccess/IsdnCommands.h"
#include "NetAccess/NetIrpDrv.h"

#include <cstdint>
#include <mutex>

class CNetIsdnApi : public CNetIrpDrv {
public:
    // What a send returns when a number does not fit its field; nothing is written.
    static constexpr std::uint32_t kNumberTooLong = 0xFFFF0001;
    // What a board-identity request returns when no identity arrives.
    static constexpr std::int32_t kNoIdentity = -1;

    // Opens the channel (bus type, bus board number, port number); the port
    // index is the lapdid. lawMode is the hub's "LawMode".
    CNetIsdnApi(std::uint32_t boardIndex, std::uint32_t circuitType, std::uint32_t busType, std::uint32_t busBoard,
                std::uint32_t portNumber, std::int32_t portIndex, std::uint32_t lawMode);
    // The adapter's command writer of a board (lapdid -1), for its hardware
    // set-up and identity.
    CNetIsdnApi(std::uint32_t boardIndex, std::uint32_t busType, std::uint32_t busBoard);

    std::int32_t GetLapdId() const { return m_lapdId; }
    // Traces a send whose result says the command was not written, with the command's name, the
    // port and the result; a written command (0) is not traced.
    void TraceIfUnsent(std::uint32_t result, const char* command) const;

    [[nodiscard]] std::uint32_t SendCallRequest(std::uint8_t bchan, std::uint16_t l4Ref);
    [[nodiscard]] std::uint32_t SendCallRequestEnBlock(std::uint8_t bchan, const char* called, const char* calling,
                                                       std::uint16_t l4Ref, std::uint8_t presentation);
    [[nodiscard]] std::uint32_t SendAlertingRequest(std::uint16_t l4Ref, std::uint16_t callRef, std::uint8_t bchan);
    [[nodiscard]] std::uint32_t SendConnectRequest(std::uint16_t l4Ref, std::uint16_t callRef);
    [[nodiscard]] std::uint32_t SendClearRequest(std::uint16_t l4Ref, std::uint16_t callRef);
    [[nodiscard]] std::uint32_t SendClearRequestWithCause(std::uint16_t l4Ref, std::uint16_t callRef,
                                                          std::uint8_t cause);
    [[nodiscard]] std::uint32_t SendRestart();
    [[nodiscard]] std::uint32_t SendEnableProtocol(std::uint8_t protocol, std::uint8_t switchType,
                                                   std::uint8_t variant);
    [[nodiscard]] std::uint32_t SendDisableProtocol();
    [[nodiscard]] std::uint32_t EnableQ931Protocol(std::int32_t switchType, std::int32_t variant, const char* spid,
                                                   const char* directoryNumber);
    [[nodiscard]] std::uint32_t SendEnableCas(std::uint8_t bchan, const IsdnCasSettings& settings);
    [[nodiscard]] std::uint32_t SendDisableCas(std::uint8_t bchan);
    [[nodiscard]] std::uint32_t SendSetTsiT1(std::uint32_t streamIn, std::uint32_t streamOut);
    [[nodiscard]] std::uint32_t SendSetTsiPriT1(std::uint32_t streamIn, std::uint32_t streamOut);
    [[nodiscard]] std::uint32_t SendSetTsiPriE1(std::uint32_t streamIn, std::uint32_t streamOut);
    [[nodiscard]] std::uint32_t SendSetTsiPci();
    [[nodiscard]] std::uint32_t SendSetHardware(std::uint8_t clockSource, std::uint8_t clockSecond, BoardType boardType,
                                                const IsdnPortHardware (&ports)[2]);
    // A request with an empty body (line configuration, ABCD data or
    // D-channel status), which the board answers with an event.
    [[nodiscard]] std::uint32_t SendRequest(IsdnCommand code);

    // Asks the board for its identity and returns its board type (line type
    // 0 -> 3, 1 and 2 -> 0, 3 -> 1, 4 and 5 -> 2, others 3), or with
    // wantRevision its revision byte; kNoIdentity when the board does not
    // answer before a read times out or fails.
    [[nodiscard]] std::int32_t RequestBoardIdentity(bool wantRevision);

    // Blocks in the control read for one event: 0, platform::kNaiTimeout or
    // a failure code.
    [[nodiscard]] std::uint32_t WaitForCardEvent(std::uint8_t* buffer);

private:
    std::uint8_t Lapd() const { return static_cast<std::uint8_t>(m_lapdId); }
    // Writes the built command.
    std::uint32_t isdnSendCtrlMsg();

    std::mutex m_mutex;            // held while m_buffer is built and written
    IsdnCommandBuffer m_buffer{};  // guarded by m_mutex
    std::int32_t m_lapdId = -1;
    std::uint32_t m_boardIndex;
    std::uint32_t m_lawMode = 0;
};
