// Bringing one NetAccess board up.
#include "NetAccess/NetBoards.h"

#include "NetAccess/NetCardMgr.h"
#include "RegistryAccess/NetRegParam.h"
#include "foundation/Trace.h"
#include "platform/Paths.h"

#include <cstdio>
#include <string>

TRACE_MODULE_OF(trace_modules::kNetAccessBoard);

namespace {

// Link status written for each port before bring-up.
constexpr std::uint32_t kNotLinked = 0xFFFFFFFF;

// SET_HARDWARE clock bytes.
constexpr std::uint8_t kClockRecoverMaster = 0x81;
constexpr std::uint8_t kClockInternalMaster = 0x82;
constexpr std::uint8_t kClockTdmMaster = 0x80;
constexpr std::uint8_t kClockExternal = 3;

}  // namespace

// Only the adapter is opened here; type, layout and ports keep their defaults until RunPorts.
CNetBoards::CNetBoards(std::uint32_t index, std::uint32_t busType, std::uint32_t busBoard, CNetCardMgr* manager)
    : m_pAdapter(std::make_unique<CNetIsdnApi>(index, busType, busBoard)),
      m_index(index),
      m_busType(busType),
      m_busBoard(busBoard),
      m_pManager(manager) {}

CNetBoards::~CNetBoards() { StopPorts(); }

void CNetBoards::StopPorts() {
    // Every channel is closed before any thread is waited for, so that no
    // thread waits for the board's event lock behind a read that cannot end.
    for (auto& port : m_ports) {
        if (port)
            port->RequestDriverStop();
    }
    for (auto& port : m_ports) {
        if (port)
            port->JoinDriver();
    }
}

// Any slot other than 0 or 1 gives null instead of indexing past the two slots.
CNetIsdnCard* CNetBoards::GetPort(std::int32_t slot) const {
    return slot == 0 || slot == 1 ? m_ports[slot].get() : nullptr;
}

CLineTimerService* CNetBoards::GetLineTimers() const { return m_pManager->GetLineTimers(); }

std::uint32_t CNetBoards::RunPorts(const char* directory) {
    // Progress texts are written first, so a board that stops during boot still shows them.
    CNetRegParam::writeBrdRevision(m_index, "Trying to initialize Board...");
    for (std::uint32_t port = 0; port < 2; ++port) {
        char status[64];
        std::snprintf(status, sizeof status, "Trying to initialize Port # %u...", port);
        CNetRegParam::writePortStatus(m_index, port, status);
        CNetRegParam::writeLinkStatus(m_index, port, kNotLinked);
    }
    // A disabled board returns 9 with no boot and no ports; the port texts and link status written
    // above stay.
    m_bEnabled = CNetRegParam::readBoardEnable(m_index) ? 1 : 0;
    if (m_bEnabled == 0) {
        CNetRegParam::writeBrdRevision(m_index, "Board Is Disabled");
        return kDisabled;
    }
    const std::uint32_t booted = BootBoard(directory);
    if (booted != 0) {
        TRACE_ERROR("CNetBoards::RunPorts: Could Not BootBoard Ret=%d\n", booted);
        return booted;
    }
    setBoardParam();
    // A one-port board (layout 2) gets its port in slot 1 only; slot 0 stays null and the loops
    // below skip it.
    if (m_portLayout == 2) {
        m_ports[1] = std::make_unique<CNetIsdnCard>(this, 0, 1);
    } else {
        m_ports[0] = std::make_unique<CNetIsdnCard>(this, 0, 0);
        m_ports[1] = std::make_unique<CNetIsdnCard>(this, 1, 1);
    }
    // Runs after the ports exist because it takes each port's line settings from its parameters;
    // protocols and driver threads follow.
    SetHardware();
    for (auto& port : m_ports) {
        if (!port)
            continue;
        port->SetProtocol();
        port->StartDriver();
    }
    // Layout minus one: 1 for a one-port board, 2 for a two-port board.
    CNetRegParam::writeTotalPorts(m_index, static_cast<std::uint32_t>(m_portLayout - 1));
    CNetRegParam::writeBrdRevision(m_index, m_revision);
    return 0;
}

std::uint32_t CNetBoards::BootBoard(const char* directory) {
    // Built as a drive-C path under the given directory, then mapped for the platform.
    const std::string image = platform::MapWindowsPath(std::string("C:") + directory + "\\images\\naii.0");
    const std::uint32_t result = m_pAdapter->Download(image.c_str());
    // Maps the download result to RunPorts's board results: 5, 4, 8, or 10 for any other non-zero
    // code.
    switch (result) {
    case 0:
        return 0;
    case CNetIrpDrv::kResetFailed:
        TRACE_ERROR("Api: ->%d BootBoard: Could Not Reset Adaptor err = %d\n", m_index, result);
        return kResetFailed;
    case platform::kNaiImageMissing:
        TRACE_ERROR("Api: ->%d BootBoard: Image file 'Naii.0' is missing.\n", m_index);
        return kImageMissing;
    case platform::kNaiFolderMissing:
        TRACE_ERROR("Api: ->%d BootBoard: Directory is Missing for file 'Naii.0'\n", m_index);
        return kFolderMissing;
    default:
        TRACE_ERROR("Api: ->%d BootBoard: Return code unknown, retCode=%d\n", m_index, result);
        return kUnknownLoadResult;
    }
}

void CNetBoards::setBoardParam() {
    m_pAdapter->ReadRevision(m_revision, sizeof m_revision);
    const std::int32_t type = m_pAdapter->RequestBoardIdentity(false);
    // A negative identity becomes kOther; any other value is taken as the board type.
    m_type = type < 0 ? BoardType::kOther : static_cast<BoardType>(type);
    // A second identity of 1 means one port (layout 2); any other value means two (layout 3).
    m_portLayout = m_pAdapter->RequestBoardIdentity(true) == 1 ? 2 : 3;
}

void CNetBoards::SetHardware() {
    IsdnPortHardware ports[2];
    for (std::size_t p = 0; p < 2; ++p) {
        // A slot with no port or no parameters keeps exists false and zero settings.
        const CNetRegParam* params = m_ports[p] ? m_ports[p]->GetParams() : nullptr;
        if (params == nullptr)
            continue;
        ports[p].exists = true;
        ports[p].framing = static_cast<std::uint8_t>(params->GetFraming());
        ports[p].lineCode = static_cast<std::uint8_t>(params->GetLineCode());
        ports[p].lineLength = static_cast<std::uint8_t>(params->GetLineLength());
        ports[p].impedance = static_cast<std::uint8_t>(params->GetLineImpedance());
    }
    std::uint8_t clock = kClockExternal;
    std::uint8_t second = kClockExternal;
    // Board 0 sends kClockRecoverMaster, or kClockInternalMaster when slot 0 is empty and bit 0 of
    // SimulateNetwork is set, with kClockTdmMaster second: a one-port board 0 with SimulateNetwork
    // 1 sends 0x82 and 0x80. Other boards send 3 for both.
    if (m_index == 0) {
        const bool internal = !m_ports[0] && (m_pManager->GetSimulateNetwork() & 1) != 0;
        clock = internal ? kClockInternalMaster : kClockRecoverMaster;
        second = kClockTdmMaster;
    }
    // The send's result goes to TraceIfUnsent with the send's name.
    m_pAdapter->TraceIfUnsent(m_pAdapter->SendSetHardware(clock, second, m_type, ports), "SendSetHardware");
}
