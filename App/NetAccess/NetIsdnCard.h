// CNetIsdnCard: one port (one T1 or E1 span) of a NetAccess board. It owns the
// port's B-channel lines, its command writer and its parameters, and runs the
// port's driver thread "NetworkPort", which blocks in the control read and
// hands every event to the board's ports: span events (LINE_STATUS) to each
// port's line-status handler, call and channel events to the event dispatcher
// of the port the event names, under that port's lock.
//
// Threading and lifetime: built, set up and destroyed by its board on the
// board manager's thread. The driver thread starts with StartDriver and is
// stopped by StopDriver, which closes the control channel to wake a blocked
// read and joins the thread; the destructor does so too, before the lines go.
// Line operations from other threads and the dispatch of one event at a time
// are serialised by the port's lock, the recursive named mutex "mtxsem" that
// every port shares. Both ports' threads read the board's events; a thread
// holds its board's event lock from the read to the end of the dispatch, so
// the board's events are handled in the order the board sent them.
#pragma once

#include "NetAccess/IsdnEvent.h"
#include "NetAccess/IsdnPort.h"
#include "NetAccess/NetIsdnApi.h"
#include "NetAccess/NetPHTline.h"
#include "RegistryAccess/NetRegParam.h"
#include "foundation/AppThread.h"
#include "foundation/NamedMutex.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

class CNetBoards;

class CNetIsdnCard : public CAppThread, public CIsdnPort {
public:
    static constexpr std::int32_t kMaxLines = 32;

    // The port with this number (registry keys, traces) and index (its place
    // on the board and its D-channel number).
    CNetIsdnCard(CNetBoards* board, std::uint32_t portNumber, std::int32_t portIndex);
    ~CNetIsdnCard() override;

    // Creates the lock, sends the timeslot command of the board and circuit
    // type and builds the port's lines.
    void SetProtocol();
    void StartDriver();
    // Asks the driver thread to end and closes the control channel, which
    // wakes a blocked read; JoinDriver then waits for the thread.
    void RequestDriverStop();
    void JoinDriver();
    void StopDriver();

    // Hands one event read from the board to the port it is for (both ports'
    // line-status handlers for LINE_STATUS); what the driver thread does with
    // each event. Runs on the thread that holds the board's event dispatcher
    // (a port's driver thread, with the board's event mutex held).
    void DispatchEvent(const std::uint8_t* bytes, std::size_t size);

    // The line of a B-channel, or null (with a trace) when the port has none.
    CNetPHTline* findusedBline(std::int32_t bchan);
    bool IsDChannelUp();

    CNetPHTline* GetLine(std::int32_t i) const;
    std::int32_t GetLineCount() const { return m_lineCount; }
    std::int32_t GetPortIndex() const { return m_portIndex; }
    CNetRegParam* GetParams() const { return m_pParams.get(); }
    CNetBoards* GetBoard() const { return m_pBoard; }
    std::uint32_t GetNetworkSide() const { return m_networkSide; }
    bool GetActivity() const { return m_bActivity != 0; }
    std::uint32_t GetDChannelState() const { return m_dChannelState; }
    bool IsLinkUp() const { return m_bLinkUp != 0; }
    std::int32_t GetStreamIn() const { return m_streamIn; }
    std::int32_t GetStreamOut() const { return m_streamOut; }
    // Where the configuration and ABCD dumps go; null prints nothing.
    void SetDumpStream(std::ostream* stream) { m_pDump = stream; }

    // CIsdnPort
    CNetIsdnApi* GetApi() override { return m_pApi.get(); }
    std::uint32_t GetCircuitType() const override { return m_circuitType; }
    void LockPort() override;
    void UnlockPort() override;
    CLineTimerService* GetLineTimers() override;
    std::uint32_t GetBoardIndex() const override;
    std::uint32_t GetPortNumber() const override { return m_portNumber; }

    // Numbers the ports from 0 again (a new board manager).
    static void ResetPortCounter();

protected:
    std::uint32_t Run() override;

private:
    // A call or channel event as its handlers see it: the line it names, the state that line
    // takes after it and the notice traced after it.
    struct SLineEvent {
        const IsdnEvent& event;
        std::int32_t bchan;
        char prefix[96] = {};
        CNetPHTline* line = nullptr;
        std::int32_t newState = 0;
        std::string notice = {};
    };

    // The event dispatcher and the span handler; the caller holds the lock.
    void DriverMsgs(const IsdnEvent& event);
    // The events of a call on a B-channel; the others go on to HandlePortEvent.
    void HandleCallEvent(SLineEvent& lineEvent);
    // The D-channel, configuration and signalling events, and the events only noted.
    void HandlePortEvent(SLineEvent& lineEvent);
    // Finds the line the event names; the notice says it is missing when there is none.
    bool FindLine(SLineEvent& lineEvent, const char* missing);
    // The found line takes the state.
    void MoveFoundLine(SLineEvent& lineEvent, const char* missing, std::int32_t state);
    // A call rings in: an idle line takes it, a busy one answers busy (dial glare).
    void IncomingCall(SLineEvent& lineEvent);
    // The far end has the outgoing call: progress makes the line active, alerting does not.
    void OutgoingProgress(SLineEvent& lineEvent);
    void OutgoingAlerting(SLineEvent& lineEvent);
    // The found line keeps the call's references and rings out.
    void RingingOut(SLineEvent& lineEvent);
    void ClearRequest(SLineEvent& lineEvent);
    // The board refused a request: the line it names is disconnected.
    void RecoverFromGlare(SLineEvent& lineEvent);
    void CasStatusOfLine(SLineEvent& lineEvent);
    void LineStatus(const IsdnEvent& event);
    std::int32_t DisconnectEvent(const IsdnEvent& event, CNetPHTline* line, std::string& notice);
    void DChannelStatus(const IsdnEvent& event);
    std::int32_t BChannelStatus(const IsdnEvent& event, CNetPHTline** line);
    std::int32_t CasStatus(const IsdnEvent& event);
    void DumpLineConfig(const IsdnEvent& event);
    // The D-channel status answer, to the dump stream of the console that asked.
    void DumpDChannel(const IsdnEvent& event);
    void DumpAbcd(const IsdnEvent& event);
    void SetAllLines(std::int32_t state);
    void EnableLink();
    void DisableLink();
    void WritePortStatus(const char* text);
    std::uint32_t BoardIndex() const;

    std::array<std::unique_ptr<CNetPHTline>, kMaxLines> m_lines;
    std::int32_t m_lineCount = 0;
    const std::int32_t m_portIndex;
    const std::uint32_t m_portNumber;
    std::int32_t m_streamIn = 0;
    std::int32_t m_streamOut = 0;
    std::int32_t m_portStream = 0;
    std::atomic<std::uint8_t> m_bActivity{0};
    std::atomic<std::uint32_t> m_dChannelState{0};
    std::uint32_t m_circuitType = 0;
    std::uint32_t m_networkSide = 0;
    std::atomic<std::uint8_t> m_bLinkUp{0};
    std::unique_ptr<CNetRegParam> m_pParams;
    CNetBoards* const m_pBoard;
    std::unique_ptr<CNetIsdnApi> m_pApi;
    std::unique_ptr<CNamedMutex> m_pLock;
    std::atomic<std::ostream*> m_pDump{nullptr};
    bool m_bDriverStarted = false;
};
