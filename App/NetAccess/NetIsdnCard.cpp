// A board port: its lines, its driver thread and the dispatch of the board's
// events to its lines.
#include "NetAccess/NetIsdnCard.h"

#include "HubAudio/MvipMgr.h"
#include "NetAccess/AllPortsLock.h"
#include "NetAccess/CodeTables.h"
#include "NetAccess/NetBoards.h"
#include "RegistryAccess/NetRegCommon.h"
#include "foundation/ThreadCheck.h"
#include "foundation/Trace.h"
#include "platform/Event.h"

#include <cstdio>

TRACE_MODULE_OF(trace_modules::kNetAccessPort);

namespace ev = isdn_event;
namespace st = net_line_state;

namespace {

// Shared by the ports of all boards. Each port that gets parameters takes the next number, and
// ResetPortCounter sets it back to 0.
std::atomic<std::int32_t> g_portCounter{0};

// The pause after a control read that failed for any reason but a time-out.
constexpr std::uint32_t kReadRetryMs = 100;

// Added to a port's input stream to give its output stream.
constexpr std::int32_t kStreamOutOffset = 2048;

const char* ChannelStatusName(std::uint8_t status) {
    static const char* const kNames[] = {"OUT_OF_SERVICE", "RESTARTING", "MAINTENANCE", "IN_SERVICE"};
    // Statuses 0 to 3 index the table, for example 3 gives "IN_SERVICE"; any other value gives
    // "Unknown".
    return status < 4 ? kNames[status] : "Unknown";
}

const char* LineLengthName(std::uint8_t value) {
    static const char* const kNames[] = {"PRIlen133ft", "PRIlen266ft", "PRIlen399ft", "PRIlen533ft", "PRIlen655ft"};
    return value < 5 ? kNames[value] : "?";
}

// The low values name the clock source, and values based at 0x40 or 0x80 add a flag. For example,
// 0x41 gives "PRIclkRECOVER_A|PRIclkTDM_REFERENCE" and 0x82 gives
// "PRIclkINTERNAL|PRIclkTDM_MASTER". 0x43 falls outside both ranges and gives "?".
std::string ClockingName(std::uint8_t value) {
    static const char* const kNames[] = {"PRIclkRECOVER_B", "PRIclkRECOVER_A", "PRIclkINTERNAL", "PRIclkEXTERNAL"};
    if (value < 4)
        return kNames[value];
    if (value >= 0x40 && value <= 0x42)
        return std::string(kNames[value - 0x40]) + "|PRIclkTDM_REFERENCE";
    if (value >= 0x80 && value <= 0x83)
        return std::string(kNames[value - 0x80]) + "|PRIclkTDM_MASTER";
    return "?";
}

const char* FramingName(std::uint8_t value) {
    // Values 1 and 4, and any value above 6, give "?".
    switch (value) {
    case 0:
        return "PRIfrmFEBE or PRIfrmESF";
    case 2:
        return "PRIfrmBASIC or PRIfrmSF_SLC96";
    case 3:
        return "PRIfrmFEBE_CAS or PRIfrmSF";
    case 5:
        return "PRIfrmBASIC_CAS";
    case 6:
        return "PRIfrmDISABLED";
    default:
        return "?";
    }
}

const char* LineCodeName(std::uint8_t value) {
    static const char* const kNames[] = {"PRIcodHDB3 or PRIcodB8ZS", "PRIcodB7ZS", "PRIcodTRANSPARENT"};
    return value < 3 ? kNames[value] : "?";
}

// What is traced of an event that the port only notes; empty for one it passes over.
std::string NoticeOf(const IsdnEvent& event) {
    // DriverMsgs traces a non-empty result; the empty result for other codes leaves the event
    // silent.
    const std::uint8_t code = event.Code();
    switch (code) {
    case ev::kStatusInd:
        return "ERROR: UNEXPECTED L3L4mSTATUS_IND.";
    case ev::kRestart:
        return "L3L4mRESTART";
    case ev::kRawQData:
        return "L3L4mRAW_QDATA";
    case ev::kUniversal:
        return "L3L4mUNIVERSAL";
    case ev::kCfgIsdnAck:
        return "L3L4mCFG_ISDN_ACK";
    case ev::kBoardId:
        return "ERROR: L3L4mBOARD_ID message appeared in wrong place!";
    case ev::kCallReject:
        return std::string(" L3L4mCALL_REJECT cause= ") + CauseText(event.Status()) + ".";
    default:
        if (code >= ev::kFirstUnsupported && code <= ev::kLastUnsupported)
            return "UNSUPPORTED Msg L3L4m?";
        return {};
    }
}

// The port status text of a D-channel state; null for a state the board does not report.
const char* DChannelStateText(std::uint8_t state) {
    switch (state) {
    case isdn_dchannel::kNotEstablished:
        return "D-Chan NOT_ESTABLISHED";
    case isdn_dchannel::kEstablishing:
        return "D-Chan IS ESTABLISHING";
    case isdn_dchannel::kEstablished:
        return "D-Chan ESTABLISHED";
    default:
        return nullptr;
    }
}

}  // namespace

void CNetIsdnCard::ResetPortCounter() { g_portCounter = 0; }

CNetIsdnCard::CNetIsdnCard(CNetBoards* board, std::uint32_t portNumber, std::int32_t portIndex)
    : CAppThread(8192, 0, "NetworkPort", 0), m_portIndex(portIndex), m_portNumber(portNumber), m_pBoard(board) {
    // T1 and basic-rate boards both read T1 parameters. Any other type leaves m_pParams null, so
    // the port gets no command writer and takes no stream number.
    const BoardType type = board->GetBoardType();
    if (type == BoardType::kT1 || type == BoardType::kBasicRate)
        m_pParams = std::make_unique<CNetT1Input>(board->GetIndex(), portNumber);
    else if (type == BoardType::kE1)
        m_pParams = std::make_unique<CNetE1Input>(board->GetIndex(), portNumber);
    // Such a port never starts a driver (StartDriver returns at once), and SetProtocol builds no
    // lines for it.
    if (!m_pParams) {
        TRACE_ERROR("CNetIsdnCard:CNetIsdnCard Invalid bType=%d\n", static_cast<int>(type));
        return;
    }
    m_circuitType = m_pParams->GetCircuitType();
    m_networkSide = m_pParams->GetNetworkSide();
    m_pApi = std::make_unique<CNetIsdnApi>(board->GetIndex(), m_circuitType, board->GetBusType(), board->GetBusBoard(),
                                           portNumber, portIndex, m_pParams->readLawMode());
    // Worked example: the third port built after a reset gets stream 2, input stream 512, output
    // stream 2560, and MVIP timeslots 64 to 64 + lines - 1.
    m_portStream = g_portCounter++;
    m_streamIn = m_portStream * 256;
    m_streamOut = m_portStream * 256 + kStreamOutOffset;
}

CNetIsdnCard::~CNetIsdnCard() {
    // The driver thread is stopped and joined first, so it cannot dispatch an event into a line
    // being freed.
    StopDriver();
    MvipMgr* mvip = MvipMgr::Instance();
    // Each line's MVIP timeslot is computed with the same portStream * 32 + i formula that
    // SetProtocol used.
    for (std::int32_t i = 0; i < m_lineCount; ++i) {
        if (m_lines[i] && mvip != nullptr)
            mvip->Free(m_portStream * 32 + i);
    }
    for (auto& line : m_lines)
        line.reset();
}

void CNetIsdnCard::StartDriver() {
    // Without a command writer no thread starts, and m_bDriverStarted stays false, so JoinDriver
    // will not join.
    if (!m_pApi)
        return;
    m_bDriverStarted = true;
    Start();
}

// Closing the channel ends a control read the driver thread may be blocked in, so the thread need
// not wait for a time-out. Kept apart from JoinDriver so stopping can be asked of several ports
// before waiting on any.
void CNetIsdnCard::RequestDriverStop() {
    Stop(0);
    if (m_pApi)
        m_pApi->Close();
}

void CNetIsdnCard::JoinDriver() {
    // The flag is cleared after joining, so a second StopDriver, such as the destructor's, does
    // not join again.
    if (m_bDriverStarted)
        Join();
    m_bDriverStarted = false;
}

void CNetIsdnCard::StopDriver() {
    RequestDriverStop();
    JoinDriver();
}

void CNetIsdnCard::LockPort() {
    // When SetProtocol could not make the lock, locking and unlocking do nothing.
    if (m_pLock)
        m_pLock->Lock();
}

void CNetIsdnCard::UnlockPort() {
    if (m_pLock)
        m_pLock->Unlock();
}

CLineTimerService* CNetIsdnCard::GetLineTimers() { return m_pBoard->GetLineTimers(); }

std::uint32_t CNetIsdnCard::GetBoardIndex() const { return BoardIndex(); }

std::uint32_t CNetIsdnCard::BoardIndex() const { return m_pBoard->GetIndex(); }

CNetPHTline* CNetIsdnCard::GetLine(std::int32_t i) const {
    // Indexes beyond the built lines, or below 0, give null rather than an empty slot.
    return i >= 0 && i < m_lineCount ? m_lines[i].get() : nullptr;
}

void CNetIsdnCard::SetProtocol() {
    m_pLock = std::make_unique<CNamedMutex>(kPortLockName, CNamedMutex::kModeCreate);
    // On a lock error the lock is dropped and no lines are built, so m_lineCount stays 0.
    if (m_pLock->GetError() != CNamedSyncBase::kErrorNone) {
        TRACE_ERROR("CNetIsdnCard::SetProtocol: Error!  state = \n");
        m_pLock.reset();
        return;
    }
    if (!m_pApi)
        return;
    // The lock is held from the timeslot command on: the span may come up as
    // soon as the board has it, and its events must find the lines built.
    CIsdnPortLock lock(*this);
    // Lines per span: T1 PRI 23, T1 RBS 24, E1 PRI 30, E1 RBS 30. Any other circuit, and a
    // basic-rate board, which matches neither branch, builds no lines.
    const BoardType type = m_pBoard->GetBoardType();
    std::int32_t count = 0;
    if (type == BoardType::kT1) {
        if (m_circuitType == kCircuitPri) {
            count = 23;
            m_pApi->TraceIfUnsent(m_pApi->SendSetTsiPriT1(m_streamIn, m_streamOut), "SendSetTsiPriT1");
        } else if (m_circuitType == kCircuitRbs) {
            count = 24;
            m_pApi->TraceIfUnsent(m_pApi->SendSetTsiT1(m_streamIn, m_streamOut), "SendSetTsiT1");
        } else {
            m_pApi->TraceIfUnsent(m_pApi->SendSetTsiPci(), "SendSetTsiPci");
            TRACE_INFO("CNetIsdnCard: T1 invalid m_CirType bType=%d\n", static_cast<int>(type));
        }
    } else if (type == BoardType::kE1) {
        if (m_circuitType == kCircuitPri) {
            count = 30;
            m_pApi->TraceIfUnsent(m_pApi->SendSetTsiPriE1(m_streamIn, m_streamOut), "SendSetTsiPriE1");
        } else if (m_circuitType == kCircuitRbs) {
            // B-channels 1 to 15 and 17 to 31: timeslot 16 carries the signalling.
            count = 30;
            m_pApi->TraceIfUnsent(m_pApi->SendSetTsiT1(m_streamIn, m_streamOut), "SendSetTsiT1");
        } else if (m_circuitType == kCircuitBri) {
            m_pApi->TraceIfUnsent(m_pApi->SendSetTsiPci(), "SendSetTsiPci");
            TRACE_INFO("CNetIsdnCard: E1 invalid m_CirType  bType=%d\n", static_cast<int>(type));
        } else {
            TRACE_INFO("CNetIsdnCard: IntfTypeE1: Unrecognizes device  bType=%d\n", static_cast<int>(type));
        }
    }
    const bool e1 = type == BoardType::kE1;
    for (std::int32_t i = 0; i < count; ++i) {
        // Line index to B-channel: on T1, index i is bchan i + 1; on E1, indexes from 15 skip
        // timeslot 16, so index 15 is bchan 17 and index 29 is bchan 31.
        const auto bchan = static_cast<std::uint16_t>(e1 && i >= 15 ? i + 2 : i + 1);
        auto line = std::make_unique<CNetPHTline>(this, bchan, i);
        const std::int32_t slot = m_portStream * 32 + i;
        line->SetUp(slot);
        // A slot that cannot be reserved is only traced; the line is still set up, registered and
        // stored.
        if (MvipMgr* mvip = MvipMgr::Instance(); mvip == nullptr || !mvip->ReserveSlot(slot))
            TRACE_INFO("CNetIsdnCard: MVIP timeslot %d not reserved (taken or out of range) [board=%u][port=%u]\n",
                       slot, BoardIndex(), m_portNumber);
        line->Register();
        m_lines[i] = std::move(line);
    }
    // Set after every line is stored, so any index below m_lineCount always has a line; the loops
    // that use m_lines[i] without a null check rely on this.
    m_lineCount = count;
}

// The inverse of the mapping in SetProtocol. On E1, bchan 17 gives index 15 and bchan 16 is
// refused. bchan 0 gives index -1 and is refused by the range check.
CNetPHTline* CNetIsdnCard::findusedBline(std::int32_t bchan) {
    std::int32_t index = bchan - 1;
    if (m_pBoard->GetBoardType() == BoardType::kE1) {
        if (bchan == 16) {
            TRACE_ERROR("ERROR: CNetIsdnCard::findusedBline got a bchan value == 16 on an E1 card\n");
            return nullptr;
        }
        if (bchan >= 17)
            index = bchan - 2;
    }
    if (index < 0 || index >= m_lineCount) {
        TRACE_INFO("CNetIsdnCard::findusedBline: Line is invalid line=%d, bchan=%d \n", index, bchan);
        return nullptr;
    }
    if (!m_lines[index]) {
        TRACE_INFO("CNetIsdnCard: findusedBline: invalid call , bchan=%d\n", bchan);
        return nullptr;
    }
    return m_lines[index].get();
}

bool CNetIsdnCard::IsDChannelUp() {
    // An RBS span has no D-channel to wait for, so it counts as up and its recorded state is
    // forced to established.
    if (m_circuitType == kCircuitRbs) {
        m_dChannelState = isdn_dchannel::kEstablished;
        return true;
    }
    return m_dChannelState == isdn_dchannel::kEstablished;
}

std::uint32_t CNetIsdnCard::Run() {
    while (m_bRun) {
        std::uint8_t buffer[kIsdnMessageSize] = {};
        // The board's event mutex is held from the read through the dispatch, so only one port of
        // a board reads and dispatches at a time. Each pass through the loop releases it,
        // including a timed-out read.
        std::unique_lock<std::mutex> reading(m_pBoard->GetEventMutex());
        const std::uint32_t result = m_pApi->WaitForCardEvent(buffer);
        if (result == platform::kNaiTimeout)
            continue;
        // On a failed read the mutex is released before the pause so the board's other port can
        // read. The pause is skipped once the thread is stopping, which keeps a stop from adding
        // 100 ms.
        if (result != platform::kNaiSuccess) {
            reading.unlock();
            if (m_bRun)
                platform::Sleep(kReadRetryMs);
            continue;
        }
        // The dispatcher role is held for the dispatch, matching the check at the top of
        // DispatchEvent.
        const CThreadRole::CHold dispatching(m_pBoard->GetEventDispatcher());
        DispatchEvent(buffer, sizeof buffer);
    }
    TRACE_INFO("CNetIsdnCard::Driver(): Unexpected Driver exit.\n");
    return 0;
}

void CNetIsdnCard::DispatchEvent(const std::uint8_t* bytes, std::size_t size) {
    CHECK_ON_THREAD(m_pBoard->GetEventDispatcher());
    IsdnEvent event;
    const IsdnEventFault fault = event.Read(bytes, size);
    // An unknown code is traced with its raw code byte; any other fault is traced with its text.
    // Either way the event is dropped.
    if (fault == IsdnEventFault::kUnknownCode) {
        const std::uint8_t code = bytes[isdn_offset::kCode];
        TRACE_INFO("Msg[brd=%u,port=%d]: UNKNOWN MESSAGE:<-DriverMsgs: 0x%04x  \n", BoardIndex(), m_portIndex, code);
        return;
    }
    if (fault != IsdnEventFault::kNone) {
        TRACE_ERROR("DriverMsgs: [brd=%u,port=%d] event refused: %s\n", BoardIndex(), m_portIndex,
                    IsdnEventFaultText(fault));
        return;
    }
    // A line status event covers both ports of the board. Each existing port is updated under its
    // own lock and reads its own alarm block.
    if (event.Code() == ev::kLineStatus) {
        TRACE_INFO("Driver: Line Status Event is received for board %u\n", BoardIndex());
        for (std::int32_t slot = 0; slot < 2; ++slot) {
            CNetIsdnCard* port = m_pBoard->GetPort(slot);
            if (port == nullptr)
                continue;
            CIsdnPortLock lock(*port);
            port->LineStatus(event);
        }
        return;
    }
    // Other events are routed by their lapdid to one of the board's ports, which need not be the
    // port whose thread read the event.
    CNetIsdnCard* target = m_pBoard->GetPort(event.LapdId());
    if (target == nullptr) {
        TRACE_ERROR("DriverMsgs: [brd=%u] event 0x%02x for port %d, which does not exist\n", BoardIndex(), event.Code(),
                    event.LapdId());
        return;
    }
    CIsdnPortLock lock(*target);
    target->DriverMsgs(event);
}

void CNetIsdnCard::WritePortStatus(const char* text) {
    CNetRegParam::writePortStatus(BoardIndex(), m_portNumber, text);
}

void CNetIsdnCard::SetAllLines(std::int32_t state) {
    for (std::int32_t i = 0; i < m_lineCount; ++i) {
        if (m_lines[i])
            m_lines[i]->SetState(state);
    }
}

// Called only when a port's alarms clear while its link was down. RBS enables CAS on each line
// with the trunk settings, PRI enables the protocol, and BRI enables Q.931 with an empty SPID and
// the first directory number, without writing a port status.
void CNetIsdnCard::EnableLink() {
    char status[96];
    switch (m_circuitType) {
    case kCircuitRbs: {
        TRACE_INFO("Msg: L3L4mLINE_STATUS:  RBS link is UP, [board=%u][port=%u]\n", BoardIndex(), m_portNumber);
        std::snprintf(status, sizeof status, "RBS Link %u is Up ", m_portNumber);
        WritePortStatus(status);
        IsdnCasSettings settings;
        settings.incomingTrunk = static_cast<std::uint8_t>(m_pParams->GetIncomingTrunk());
        settings.outgoingTrunk = static_cast<std::uint8_t>(m_pParams->GetOutgoingTrunk());
        settings.portValue = static_cast<std::uint8_t>(m_pParams->GetReserved1());
        settings.casMode = static_cast<std::uint8_t>(m_pParams->GetCasMode());
        for (std::int32_t i = 0; i < m_lineCount; ++i)
            m_pApi->TraceIfUnsent(m_pApi->SendEnableCas(static_cast<std::uint8_t>(m_lines[i]->GetBchan()), settings),
                                  "SendEnableCas");
        return;
    }
    case kCircuitPri:
        TRACE_INFO("L3L4mLINE_STATUS: PRI link is UP, [board=%u][port=%u]\n", BoardIndex(), m_portNumber);
        std::snprintf(status, sizeof status, "PRI Link %u is Up ", m_portNumber);
        WritePortStatus(status);
        m_pApi->TraceIfUnsent(m_pApi->SendEnableProtocol(static_cast<std::uint8_t>(m_pParams->GetProtocolType()),
                                                         static_cast<std::uint8_t>(m_pParams->GetSwitchType()),
                                                         static_cast<std::uint8_t>(m_pParams->GetVariant())),
                              "SendEnableProtocol");
        return;
    case kCircuitBri:
        TRACE_INFO("Msg: <- %d BRI L3L4mLINE_STATUS IS  Connected, Alarm[board=%u][port=%x]\n", m_portIndex,
                   BoardIndex(), m_portNumber);
        m_pApi->TraceIfUnsent(m_pApi->EnableQ931Protocol(static_cast<std::int32_t>(m_pParams->GetSwitchType()),
                                                         static_cast<std::int32_t>(m_pParams->GetVariant()), "",
                                                         m_pParams->GetDirectoryNumber(0)),
                              "EnableQ931Protocol");
        return;
    default:
        TRACE_INFO("LineMgmtMsgs: Invalid Circuit type '0x%0x'.\n", m_circuitType);
        return;
    }
}

void CNetIsdnCard::DisableLink() {
    // Only RBS and PRI links are taken down; a BRI link, or any other circuit, is only traced.
    if (m_circuitType == kCircuitRbs) {
        for (std::int32_t i = 0; i < m_lineCount; ++i)
            m_pApi->TraceIfUnsent(m_pApi->SendDisableCas(static_cast<std::uint8_t>(m_lines[i]->GetBchan())),
                                  "SendDisableCas");
        return;
    }
    if (m_circuitType == kCircuitPri) {
        m_pApi->TraceIfUnsent(m_pApi->SendDisableProtocol(), "SendDisableProtocol");
        return;
    }
    TRACE_INFO("LineMgmtMsg: Invalid Circuit Type 0x%0x\n", m_circuitType);
}

void CNetIsdnCard::LineStatus(const IsdnEvent& event) {
    if (!m_pApi)
        return;
    // Each port has a block of four alarm bytes; port index 1 reads bytes kAlarms + 4 to kAlarms +
    // 7.
    const std::size_t block = isdn_offset::kAlarms + 4 * static_cast<std::size_t>(m_portIndex);
    const bool receiveYellow = event.Byte(block) != 0;
    const bool blue = event.Byte(block + 1) != 0;
    const bool red = event.Byte(block + 2) != 0;
    const bool sendYellow = event.Byte(block + 3) != 0;
    // Example: blue and red set gives 0x110.
    const std::uint32_t alarm = (receiveYellow ? 0x1000 : 0) + (blue ? 0x100 : 0) + (red ? 0x10 : 0) +
                                (sendYellow ? 0x1 : 0);
    const char* text = "none";
    // Later checks overwrite earlier ones, so the text names the highest of red, blue, send yellow
    // and receive yellow. With blue and red set it reads "RED".
    if (receiveYellow)
        text = "RCV YELLOW";
    if (sendYellow)
        text = "SEND YELLOW";
    if (blue)
        text = "BLUE";
    if (red)
        text = "RED";
    // The link status is written for every event, even when the link state does not change.
    CNetRegParam::writeLinkStatus(BoardIndex(), m_portNumber, alarm);
    if (alarm == 0) {
        // The link is enabled only on the change from down to up; a repeated clear event does
        // nothing more.
        if (m_bLinkUp != 0)
            return;
        m_bLinkUp = 1;
        m_bActivity = 1;
        EnableLink();
        return;
    }
    char status[128];
    std::snprintf(status, sizeof status, "PRI board %1u,port %1u, '%s' Alarm=0x%04x ", BoardIndex(), m_portNumber, text,
                  alarm);
    WritePortStatus(status);
    TRACE_INFO("L3L4mLINE_STATUS: PRI link is DOWN, cause='%s' Alarm [brd=%u,port=%u][alrm val=0x%04x]\n", text,
               BoardIndex(), m_portNumber, alarm);
    // The link is disabled only on the change from up to down, though status text and trace are
    // written for every alarm event.
    if (m_bLinkUp == 0)
        return;
    m_bLinkUp = 0;
    m_bActivity = 0;
    DisableLink();
}

void CNetIsdnCard::DriverMsgs(const IsdnEvent& event) {
    // The handlers fill lineEvent. newState 0 means no change, and notice holds text to trace
    // afterwards.
    SLineEvent lineEvent{event, event.Bchan()};
    std::snprintf(lineEvent.prefix, sizeof lineEvent.prefix,
                  "[brd=%u,port=%d,bChan=%d,Call_ref=%d,L4_ref=%d]:", BoardIndex(), m_portIndex, lineEvent.bchan,
                  event.CallRef(), event.L4Ref());
    HandleCallEvent(lineEvent);
    CNetPHTline* line = lineEvent.line;
    // A state is applied only when a line was found and the new state differs from its current
    // one.
    if (line != nullptr && lineEvent.newState != 0 && lineEvent.newState != line->GetLineState())
        line->SetState(lineEvent.newState);
    if (!lineEvent.notice.empty())
        TRACE_INFO("Msg[brd=%u,port=%d,bChan=%d,Call_ref=%d,L4_ref=%d]: %s\n", BoardIndex(), m_portIndex,
                   lineEvent.bchan, event.CallRef(), event.L4Ref(), lineEvent.notice.c_str());
}

void CNetIsdnCard::HandleCallEvent(SLineEvent& lineEvent) {
    // Call events are handled per line; every other code goes to HandlePortEvent.
    switch (lineEvent.event.Code()) {
    case ev::kSetupInd:
        return IncomingCall(lineEvent);
    case ev::kProgress:
        return OutgoingProgress(lineEvent);
    case ev::kAlerting:
        return OutgoingAlerting(lineEvent);
    case ev::kConnect:
        // CONNECT and SETUP_ACK both move the line to connected.
        return MoveFoundLine(lineEvent, "DriverMsgs: <- L3L4mCONNECT: Bad Line found.", st::kConnected);
    case ev::kSetupAck:
        return MoveFoundLine(lineEvent, "DriverMsgs: L3L4mSETUP_ACK: Bad Line found.", st::kConnected);
    case ev::kCallProceeding:
        return MoveFoundLine(lineEvent, "DriverMsgs: L3L4mCALL_PROCEEDING: Bad Line found\n", st::kProceeding);
    case ev::kDisconnect:
        // DisconnectEvent runs only for a line that exists and chooses the next state itself.
        if (FindLine(lineEvent, "L3L4mDISCONNECT: Bad Line found\n"))
            lineEvent.newState = DisconnectEvent(lineEvent.event, lineEvent.line, lineEvent.notice);
        return;
    case ev::kClearRequest:
        return ClearRequest(lineEvent);
    case ev::kInfo:
        if (FindLine(lineEvent, "DriverMsgs: L3L4mINFO: Bad Line found\n"))
            TRACE_INFO("%s L3L4mINFO\n", lineEvent.prefix);
        return;
    case ev::kError:
        return RecoverFromGlare(lineEvent);
    case ev::kBChannelStatus:
        // The found line is passed back through lineEvent so that DriverMsgs can apply the
        // returned state to it.
        lineEvent.newState = BChannelStatus(lineEvent.event, &lineEvent.line);
        return;
    case ev::kCasStatus:
        return CasStatusOfLine(lineEvent);
    default:
        return HandlePortEvent(lineEvent);
    }
}

void CNetIsdnCard::HandlePortEvent(SLineEvent& lineEvent) {
    const IsdnEvent& event = lineEvent.event;
    switch (event.Code()) {
    case ev::kDChannelStatus:
        return DChannelStatus(event);
    case ev::kLineConfig:
        return DumpLineConfig(event);
    case ev::kAbcdData:
        return DumpAbcd(event);
    case ev::kPreSeize:
        TRACE_INFO("%s L3L4mPRE_SEIZE\n", lineEvent.prefix);
        return;
    case ev::kSeizeComp:
        TRACE_INFO("%s L3L4mSEIZE_COMP\n", lineEvent.prefix);
        return;
    case ev::kHookflash:
        TRACE_INFO("%s L3L4mHOOKFLASH\n", lineEvent.prefix);
        return;
    default:
        lineEvent.notice = NoticeOf(event);
        return;
    }
}

// When no line matches, the given text becomes the notice, which DriverMsgs then traces.
bool CNetIsdnCard::FindLine(SLineEvent& lineEvent, const char* missing) {
    lineEvent.line = findusedBline(lineEvent.bchan);
    if (lineEvent.line == nullptr)
        lineEvent.notice = missing;
    return lineEvent.line != nullptr;
}

void CNetIsdnCard::MoveFoundLine(SLineEvent& lineEvent, const char* missing, std::int32_t state) {
    if (FindLine(lineEvent, missing))
        lineEvent.newState = state;
}

void CNetIsdnCard::IncomingCall(SLineEvent& lineEvent) {
    if (!FindLine(lineEvent, "L3L4mSETUP_IND: Bad Line found."))
        return;
    const IsdnEvent& event = lineEvent.event;
    CNetPHTline* line = lineEvent.line;
    // A setup on a line that is not idle is answered busy through accept(0). Clearing the line and
    // leaving newState at 0 keeps DriverMsgs from changing anything on it.
    if (line->GetLineState() != st::kIdle) {
        TRACE_INFO(
            "[brd=%u,port=%d,bChan=%d,Call_ref=%d,L4_ref=%d] L3L4mSETUP_IND Problem: line ringing in is "
            "not idle, probably dial glare. Returning Busy.\n",
            BoardIndex(), m_portIndex, lineEvent.bchan, event.CallRef(), event.L4Ref());
        if (line->accept(0) != kLineDone)
            TRACE_INFO("CNetIsdnCard: busy answer refused by the line [bChan=%d]\n", lineEvent.bchan);
        lineEvent.line = nullptr;
        return;
    }
    line->SetIncomingCall(event.CallRef(), event.CallingNumber(), event.CalledNumber());
    TRACE_INFO("%s L3L4mSETUP_IND: RING IN:[callingParty=%s][calledParty=%s]\n", lineEvent.prefix,
               line->GetCallingNumber(), line->GetCalledNumber());
    m_bActivity = 1;
    lineEvent.newState = st::kInRinging;
}

void CNetIsdnCard::OutgoingProgress(SLineEvent& lineEvent) {
    if (!FindLine(lineEvent, "DriverMsgs: L3L4mPROGRESS: Bad Line found."))
        return;
    // PROGRESS marks the line active before it moves to out-ringing; ALERTING does not.
    lineEvent.line->SetActive(true);
    RingingOut(lineEvent);
}

void CNetIsdnCard::OutgoingAlerting(SLineEvent& lineEvent) {
    if (FindLine(lineEvent, "DriverMsgs: L3L4mALERTING: Bad Line found"))
        RingingOut(lineEvent);
}

// The call and layer-4 references from the event are stored on the line, so later commands for
// this call can carry them.
void CNetIsdnCard::RingingOut(SLineEvent& lineEvent) {
    lineEvent.line->SetCallRef(lineEvent.event.CallRef());
    lineEvent.line->SetL4Ref(lineEvent.event.L4Ref());
    lineEvent.newState = st::kOutRinging;
}

void CNetIsdnCard::ClearRequest(SLineEvent& lineEvent) {
    if (!FindLine(lineEvent, "L3L4mCLEAR_REQUEST: Bad Line found\n"))
        return;
    const std::uint8_t cause = lineEvent.event.Cause();
    // The call reference is set to -1 and the cause kept before the line returns to idle.
    lineEvent.line->SetActive(false);
    lineEvent.line->SetCallRef(-1);
    lineEvent.line->SetCause(cause);
    TRACE_INFO("%s L3L4mClearRequest:cause=%d:%s\n", lineEvent.prefix, cause, CauseText(cause));
    lineEvent.newState = st::kIdle;
}

void CNetIsdnCard::RecoverFromGlare(SLineEvent& lineEvent) {
    // Any error event with a B-channel that maps to a line disconnects that line; no state is set
    // here.
    TRACE_INFO("L3L4mERROR: '%s'\n", L3L4ErrorText(lineEvent.event.Status()));
    const std::int32_t bchan = lineEvent.bchan;
    lineEvent.line = findusedBline(bchan);
    if (lineEvent.line == nullptr)
        return;
    TRACE_INFO("Attempting Glare recovery :[brd=%u,port=%d,bChan=%d]\n", BoardIndex(), m_portIndex, bchan);
    if (lineEvent.line->disconnect() != kLineDone)
        TRACE_INFO("Glare recovery: line already idle [bChan=%d]\n", bchan);
}

void CNetIsdnCard::CasStatusOfLine(SLineEvent& lineEvent) {
    lineEvent.line = findusedBline(lineEvent.bchan);
    // With a line found, the state comes from CasStatus, which depends only on the event.
    if (lineEvent.line == nullptr)
        TRACE_INFO("DriverMsgs: L3L4mCAS_STATUS: Bad Line found\n");
    else
        lineEvent.newState = CasStatus(lineEvent.event);
}

std::int32_t CNetIsdnCard::DisconnectEvent(const IsdnEvent& event, CNetPHTline* line, std::string& notice) {
    const std::uint8_t cause = event.Cause();
    line->SetCallRef(event.CallRef());
    // The cause is kept whatever the line does next, so that a refused disconnect still shows it.
    line->SetCause(cause);
    char text[384];
    // A cause other than normal clearing, user busy or normal unspecified is noted as unusual.
    if (cause != isdn_cause::kNormalClearing && cause != isdn_cause::kUserBusy &&
        cause != isdn_cause::kNormalUnspecified) {
        std::snprintf(text, sizeof text, "Unusual Disconnect cause value(%d): %s\n", cause, CauseText(cause));
        notice = text;
    }
    // An outgoing call ended with such a cause stays active rather than clearing. Example: user
    // busy on an outgoing line gives far-end busy when g_bLocalBusy is set; otherwise it returns
    // to out-ringing with an "Unexpected disconnect" note.
    if (!line->IsIncoming() && cause != 0 && cause != isdn_cause::kNormalClearing &&
        cause != isdn_cause::kNormalUnspecified) {
        line->SetActive(true);
        if (g_bLocalBusy) {
            TRACE_INFO("[brd=%u,port=%d,bChan=%d] Setting ls_farEndBusy\n", BoardIndex(), m_portIndex, event.Bchan());
            return st::kFarEndBusy;
        }
        std::snprintf(text, sizeof text, "Unexpected disconnect: %s\n", CauseText(cause));
        notice += text;
        return st::kOutRinging;
    }
    // Otherwise the line is disconnected. If the line refuses, 0 leaves its state unchanged.
    if (line->disconnect() != kLineDone)
        return 0;
    return st::kDisconnecting;
}

void CNetIsdnCard::DChannelStatus(const IsdnEvent& event) {
    TRACE_INFO("[brd %u,port %d] rcv L3L4mD_CHANNEL_STATUS msg.\n", BoardIndex(), m_portIndex);
    DumpDChannel(event);
    char status[160];
    const std::uint8_t layer2Error = event.Cause();
    // A layer-2 error is reported in the port status only; the D-channel state and the lines are
    // left as they were.
    if (layer2Error != 0) {
        std::snprintf(status, sizeof status, "N->U: port %u, %s", m_portNumber, LapdStatusText(layer2Error));
        WritePortStatus(status);
        TRACE_INFO("L3L4mD_CHANNEL_STATUS L2_error %s\n", LapdStatusText(layer2Error));
        return;
    }
    const std::uint8_t state = event.Status();
    // Only a change of state is recorded and acted on; a repeated state is ignored.
    if (state == m_dChannelState)
        return;
    m_dChannelState = state;
    CNetRegParam::writeDChannelStatus(BoardIndex(), m_portNumber, state);
    switch (state) {
    case isdn_dchannel::kNotEstablished:
        std::snprintf(status, sizeof status, "N->U: port %u, %s", m_portNumber, DChannelStateText(state));
        WritePortStatus(status);
        m_bLinkUp = 0;
        TRACE_INFO("L3L4mD_CHANNEL_STATUS: NOT_ESTABLISHED [brd=%u,port=%d]\n", BoardIndex(), m_portIndex);
        TRACE_INFO("PRIdsNOT_ESTABLISHED: state(ls_notready) on %d channels,[brd=%u,port=%d]\n", m_lineCount,
                   BoardIndex(), m_portIndex);
        SetAllLines(st::kNotReady);
        return;
    case isdn_dchannel::kEstablishing:
        std::snprintf(status, sizeof status, "N->U: port %u, %s", m_portNumber, DChannelStateText(state));
        WritePortStatus(status);
        TRACE_INFO("L3L4mD_CHANNEL_STATUS: ESTABLISHING [brd=%u,port=%d]\n", BoardIndex(), m_portIndex);
        SetAllLines(st::kNotReady);
        return;
    case isdn_dchannel::kEstablished:
        std::snprintf(status, sizeof status, "N->U: port %u %s", m_portNumber, DChannelStateText(state));
        WritePortStatus(status);
        TRACE_INFO("L3L4mD_CHANNEL: [IS ESTABLISHED],[brd=%u,port=%d,# channels=%d]\n", BoardIndex(), m_portIndex,
                   m_lineCount);
        // Every built line is set idle, and a restart follows when g_bSendISDNRestart is set.
        m_bLinkUp = 1;
        for (std::int32_t i = 0; i < m_lineCount; ++i) {
            m_lines[i]->SetState(st::kIdle);
            TRACE_INFO("PRIdsESTABLISHED: state(ls_idle) [brd=%u,port=%d,line#=%d,bChan=%d]\n", BoardIndex(),
                       m_portIndex, i, m_lines[i]->GetBchan());
        }
        if (g_bSendISDNRestart) {
            TRACE_INFO("Sending L4L3mRESTART: [brd=%u,port=%d]\n", BoardIndex(), m_portIndex);
            m_pApi->TraceIfUnsent(m_pApi->SendRestart(), "SendRestart");
        }
        return;
    default:
        return;
    }
}

std::int32_t CNetIsdnCard::BChannelStatus(const IsdnEvent& event, CNetPHTline** found) {
    const std::int32_t bchan = event.Bchan();
    const std::uint8_t status = event.Status();
    const std::string channel = bchan == 0 ? "all" : std::to_string(bchan);
    TRACE_INFO("[brd %u,port%d,bchan=%d] L3L4mB_CHANNEL_STATUS: bchan=%s, status=%s\n", BoardIndex(), m_portIndex,
               bchan, channel.c_str(), ChannelStatusName(status));
    // bchan 0 stands for all channels; it is only traced and no line changes.
    if (bchan == 0)
        return 0;
    CNetPHTline* line = findusedBline(bchan);
    *found = line;
    if (line == nullptr) {
        TRACE_INFO("DriverMsgs: L3L4mB_CHANNEL_STATUS: Bad Line found\n");
        return 0;
    }
    switch (status) {
    case isdn_channel_status::kInService:
        TRACE_INFO("Channel Status: PRIbcsIN_SERVICE\n");
        // Only a line whose state is at or below kSpidPending is moved to idle; a line in a call
        // keeps its state.
        if (line->GetLineState() <= st::kSpidPending)
            return st::kIdle;
        TRACE_INFO("Bchannel in use!! Not changing line state.[board=%u,port=%d, BChan=%d]\n", BoardIndex(),
                   m_portIndex, bchan);
        return 0;
    case isdn_channel_status::kOutOfService:
        TRACE_INFO("B channel PRIbcsOUT_OF_SERVICE [board=%u,port=%d, BChan=%d]\n", BoardIndex(), m_portIndex, bchan);
        return st::kNotReady;
    case isdn_channel_status::kMaintenance:
        TRACE_INFO("B channel PRIbcsMAINTENANCE [board=%u,port=%d, BChan=%d]\n", BoardIndex(), m_portIndex, bchan);
        return st::kNotReady;
    // Restarting moves the line to idle, whereas CasStatus treats restarting as not ready.
    case isdn_channel_status::kRestarting:
        TRACE_INFO("B channel PRIbcsRESTARTING [board=%u,port=%d,Bchan=%d]\n", BoardIndex(), m_portIndex, bchan);
        return st::kIdle;
    default:
        return 0;
    }
}

std::int32_t CNetIsdnCard::CasStatus(const IsdnEvent& event) {
    const std::int32_t bchan = event.Bchan();
    const char* text = nullptr;
    // Every known status other than in service leaves the line not ready; an unknown status
    // returns 0, no change.
    std::int32_t state = st::kNotReady;
    switch (event.Status()) {
    case isdn_channel_status::kOutOfService:
        text = "OUT_SERVICE(ls_notready)";
        break;
    case isdn_channel_status::kRestarting:
        text = "RESTARTING(ls_notready)";
        break;
    case isdn_channel_status::kMaintenance:
        text = "MAINTENANCE(ls_notready)";
        break;
    case isdn_channel_status::kInService:
        text = "IN_SERVICE (ls_idle)";
        state = st::kIdle;
        break;
    default:
        TRACE_INFO("DriverMsgs: Unknown B-channel Status (0x%x)[brd=%u,port=%d,bChan=%d]\n", event.Status(),
                   BoardIndex(), m_portIndex, bchan);
        return 0;
    }
    TRACE_INFO("Msg: <-%d L3L4mCAS_STATUS: %s [brd=%u,port=%d,bChan=%d]\n", m_portIndex, text, BoardIndex(),
               m_portIndex, bchan);
    return state;
}

void CNetIsdnCard::DumpLineConfig(const IsdnEvent& event) {
    // Writes nothing unless a dump stream is set.
    std::ostream* out = m_pDump;
    if (out == nullptr)
        return;
    // Each port's settings are 16 bytes apart: port 0 uses bytes 24, 25 and 27, and port 1 uses
    // 40, 41 and 43. Byte 16, the clocking byte, is printed for both ports.
    for (std::size_t p = 0; p < 2; ++p) {
        *out << "== Board " << BoardIndex() << "  Port " << p << ":    \n\r";
        *out << "== Line length:\t" << LineLengthName(event.Byte(27 + 16 * p)) << "\n\r";
        *out << "== Clocking:\t" << ClockingName(event.Byte(16)) << "\n\r";
        *out << "== Framing:\t" << FramingName(event.Byte(24 + 16 * p)) << "\n\r";
        *out << "== Line_code:\t" << LineCodeName(event.Byte(25 + 16 * p)) << "\n\r";
    }
}

void CNetIsdnCard::DumpDChannel(const IsdnEvent& event) {
    std::ostream* out = m_pDump;
    if (out == nullptr)
        return;
    const char* state = DChannelStateText(event.Status());
    *out << "== D-channel status. board=" << BoardIndex() << ", port=" << m_portIndex << ": ";
    // A layer-2 cause takes precedence over the state. A state with no name is printed as its
    // number.
    if (event.Cause() != 0)
        *out << LapdStatusText(event.Cause());
    else if (state != nullptr)
        *out << state;
    else
        *out << static_cast<int>(event.Status());
    *out << "\n\r";
}

void CNetIsdnCard::DumpAbcd(const IsdnEvent& event) {
    std::ostream* out = m_pDump;
    if (out == nullptr)
        return;
    // Both ports of the board are dumped whichever port received the event.
    const CNetIsdnCard* ports[2] = {m_pBoard->GetPort(0), m_pBoard->GetPort(1)};
    const std::size_t starts[2] = {16, 48};
    const char* portWords[2] = {", Port=", ", port="};
    for (std::size_t p = 0; p < 2; ++p) {
        *out << "== ABCD Dignaling Data. board=" << BoardIndex() << portWords[p] << p << "\n\r";
        // One byte is printed per line of that port, starting at byte 16 for port 0 and 48 for
        // port 1. A port with 24 lines prints bytes 48 to 71, and a missing port prints none.
        const std::int32_t lines = ports[p] != nullptr ? ports[p]->GetLineCount() : 0;
        for (std::int32_t i = 0; i < lines; ++i)
            *out << static_cast<int>(event.Byte(starts[p] + static_cast<std::size_t>(i))) << " ";
        *out << "End \n\r";
    }
}
