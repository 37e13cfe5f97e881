// Locating and starting the NetAccess boards, and the bulk call generator's thread.
#include "NetAccess/NetCardMgr.h"

#include "NetAccess/CallsEnabled.h"
#include "RegistryAccess/NetRegCommon.h"
#include "RegistryAccess/NetRegParam.h"
#include "foundation/Trace.h"
#include "platform/Clock.h"
#include "platform/HexDigit.h"
#include "platform/boards/NaiLib.h"

#include <memory>
#include <string>

TRACE_MODULE_OF(trace_modules::kNetAccessBoard);

namespace {

// Written as the total port count of every board slot before location, whether or not a board is
// later found in that slot.
constexpr std::uint32_t kNoBoardPorts = 2;
// Written as the link status of every port slot before location. LineStatus only ever writes sums
// of 0x1000, 0x100, 0x10 and 0x1 (at most 0x1111), so this value never collides with an alarm
// word.
constexpr std::uint32_t kNoLinkStatus = 57005;
constexpr std::uint32_t kGeneratorStartDelayMs = 15000;
// A round that visited no line waits this long before the next.
constexpr std::uint32_t kIdleRoundMs = 250;

// Owns the manager between Instance and DeleteInstance; GetInstance only reads it.
std::unique_ptr<CNetCardMgr> g_pInstance;

// Two hexadecimal digits at text; false when they are not.
bool ReadHexPair(const std::string& text, std::size_t at, std::uint32_t* value) {
    // The length check also refuses a pair that would run past the end, such as a single digit
    // after the last comma.
    if (at + 2 > text.size())
        return false;
    const int high = platform::HexDigitValue(text[at]);
    const int low = platform::HexDigitValue(text[at + 1]);
    if (high < 0 || low < 0)
        return false;
    *value = static_cast<std::uint32_t>(high * 16 + low);
    return true;
}

}  // namespace

CNetCardMgr& CNetCardMgr::Instance() {
    // Made on the first call only; after DeleteInstance the next call builds a new manager, which
    // rereads the registry and locates the boards again.
    if (!g_pInstance)
        g_pInstance = std::make_unique<CNetCardMgr>();
    return *g_pInstance;
}

CNetCardMgr* CNetCardMgr::GetInstance() { return g_pInstance.get(); }

void CNetCardMgr::DeleteInstance() { g_pInstance.reset(); }

CNetCardMgr::CNetCardMgr() : CAppThread(5000, 0, "SimulateNetwork", 0) {
    // Restarts port stream numbering, so the ports built for the boards located below take stream
    // numbers, and so MVIP timeslots, from 0.
    CNetIsdnCard::ResetPortCounter();
    m_simulateNetwork = CNetRegCommon().readSimulateNetwork();
    // Both slots are marked absent first, so a slot that no located board fills keeps the "doesn't
    // exist" texts.
    for (std::uint32_t board = 0; board < kMaxBoards; ++board) {
        CNetRegParam::writeBrdRevision(board, "Board doesn't exist.");
        CNetRegParam::writeTotalPorts(board, kNoBoardPorts);
        for (std::uint32_t port = 0; port < 2; ++port) {
            CNetRegParam::writePortStatus(board, port, "Port doesn't exist.");
            CNetRegParam::writeLinkStatus(board, port, kNoLinkStatus);
        }
    }
    // Runs last, once the defaults are in the registry.
    LocateAdapters();
}

CNetCardMgr::~CNetCardMgr() {
    {
        // Set under the mutex before the notify, so a Pause that has checked its predicate but not
        // yet started waiting cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_bStopping = true;
    }
    Stop(0);
    m_stopped.notify_all();
    // Joining is skipped when Start never launched the generator thread.
    if (m_bThreadStarted)
        Join();
    // All ports of every board are stopped in a first pass and the boards freed only in a second,
    // so no port thread still runs while any board is destroyed.
    for (auto& board : m_boards) {
        if (board)
            board->StopPorts();
    }
    for (auto& board : m_boards)
        board.reset();
    g_bCallsEnabled = false;
}

// Walks the library's device list in order. An empty name or a third board ends the walk, names
// without the "naidrv" prefix are skipped, and a name that does not parse is traced and takes no
// slot.
void CNetCardMgr::LocateAdapters() {
    for (const std::string& name : platform::NaiListDeviceNames()) {
        if (name.empty() || m_boardCount >= kMaxBoards)
            break;
        if (name.rfind("naidrv", 0) != 0)
            continue;
        std::uint32_t busType = 0;
        std::uint32_t boardNumber = 0;
        if (!ParseDeviceName(name, &busType, &boardNumber)) {
            TRACE_ERROR("CNetCardMgr::LocateAdapters: device name '%s' has no bus type and board number\n",
                        name.c_str());
            continue;
        }
        TRACE_INFO("CNetCardMgr::LocateAdapters:  Board %u found for %s: %s \n", m_boardCount, name.c_str(),
                   name.c_str());
        m_boards[m_boardCount] = std::make_unique<CNetBoards>(m_boardCount, busType, boardNumber, this);
        ++m_boardCount;
    }
    // Kept whatever the walk found, for GetLocateFailure.
    m_locateFailure = platform::NaiListFailure();
}

bool CNetCardMgr::ParseDeviceName(const std::string& name, std::uint32_t* busType, std::uint32_t* boardNumber) {
    if (name.rfind("naidrv", 0) != 0)
        return false;
    const std::size_t comma = name.rfind(',');
    // comma >= 2 keeps comma - 2 from wrapping below zero. Example: "naidrv1,02,1F" has its last
    // comma at 10, so the board number comes from characters 11 and 12 (0x1F = 31) and the bus
    // type from 8 and 9 (2). Anything after the board-number pair is not checked.
    return comma != std::string::npos && comma >= 2 && ReadHexPair(name, comma + 1, boardNumber) &&
           ReadHexPair(name, comma - 2, busType);
}

void CNetCardMgr::Start() {
    // With no board, calls stay disabled and the generator is never started; the caller sees
    // kErrorNoBoard through GetReturnCode.
    if (m_boardCount == 0) {
        m_error = kErrorNoBoard;
        TRACE_ERROR(" CNetCardMgr : There is no NET Card on the Server\n");
        return;
    }
    InitializeBoards();
    // Calls are enabled once any board was located, whether or not it loaded.
    g_bCallsEnabled = true;
    // Only bit 1 counts: a setting of 2 or 3 starts the generator, while 1 does not.
    if ((m_simulateNetwork & 2) != 0) {
        // Set before the thread starts, so the destructor always joins a thread that was launched.
        m_bThreadStarted = true;
        CAppThread::Start();
    }
}

void CNetCardMgr::InitializeBoards() {
    for (std::uint32_t i = 0; i < m_boardCount; ++i) {
        // A board whose ports did not run stays in its slot and in m_boardCount; only
        // m_boardsLoaded leaves it out.
        if (m_boards[i]->RunPorts(kImageDirectory) != 0) {
            TRACE_ERROR("InitializeBoards: Board %u did not load.\n", i);
            continue;
        }
        ++m_boardsLoaded;
    }
    // Writes the number of located boards, not the number that loaded.
    CNetRegCommon().writeMaxBoards(m_boardCount);
}

bool CNetCardMgr::Pause(std::uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_stopMutex);
    // Returns as soon as the destructor sets m_bStopping and notifies; otherwise the wait lasts
    // the full time.
    platform::WaitFor(lock, m_stopped, milliseconds, [&] { return m_bStopping; });
    // False either when stopping was asked for or when the thread's run flag has been cleared.
    return !m_bStopping && m_bRun;
}

std::uint32_t CNetCardMgr::Run() {
    // The first round starts 15 s after the thread does; a stop during that wait ends the thread
    // before the generator is built.
    if (!Pause(kGeneratorStartDelayMs))
        return 0;
    TRACE_INFO("********* Initiating Simulation of Network.\n");
    CBulkCallGenerator generator(CBulkCallGenerator::LoadSettings());
    // Hands the generator the same stoppable wait, so its own pauses end on a stop too.
    const auto pause = [this](std::uint32_t milliseconds) { return Pause(milliseconds); };
    // Between rounds the thread waits kIdleRoundMs. A round that returns false, or a stop during
    // that wait, ends the loop.
    while (m_bRun) {
        if (!generator.RunRound(*this, pause))
            break;
        if (!Pause(kIdleRoundMs))
            break;
    }
    TRACE_INFO("Exiting CNetCardMgr Thread!\n");
    return 0;
}
