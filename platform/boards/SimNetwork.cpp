// The simulated boards and the far end of their spans.
#include "platform/boards/SimNetwork.h"

#include "platform/Clock.h"
#include "platform/boards/SimControlServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

// Event and command codes the far end knows.
constexpr std::uint8_t kEvSetupInd = 1;
// Event codes go in byte 1 of each message queued for a reader, with byte 0 holding the port's
// D-channel slot; HandleCommand reads the command codes below from byte 1 of what the hub writes.
constexpr std::uint8_t kEvAlerting = 3;
constexpr std::uint8_t kEvConnect = 4;
constexpr std::uint8_t kEvDisconnect = 5;
constexpr std::uint8_t kEvClearRequest = 6;
constexpr std::uint8_t kEvRestart = 13;
constexpr std::uint8_t kEvError = 32;
constexpr std::uint8_t kEvDChannelStatus = 33;
constexpr std::uint8_t kEvLineStatus = 35;
constexpr std::uint8_t kEvLineConfig = 36;
constexpr std::uint8_t kEvAbcdData = 53;
constexpr std::uint8_t kEvCallProceeding = 58;
constexpr std::uint8_t kEvBoardId = 59;
constexpr std::uint8_t kEvCasStatus = 64;

// Command codes that HandleCommand and HandlePortCommand act on; any other code is only kept in
// the board's command log.
constexpr std::uint8_t kCmdCallRequest = 0x81;
constexpr std::uint8_t kCmdAlertingRequest = 0x83;
constexpr std::uint8_t kCmdConnectRequest = 0x84;
constexpr std::uint8_t kCmdClearRequest = 0x85;
constexpr std::uint8_t kCmdDisableProtocol = 0xA1;
constexpr std::uint8_t kCmdRestart = 0xA4;
constexpr std::uint8_t kCmdDChannelStatus = 0xA5;
constexpr std::uint8_t kCmdSetHardware = 0xA7;
constexpr std::uint8_t kCmdLineConfig = 0xA8;
constexpr std::uint8_t kCmdSetTsi = 0xA9;
constexpr std::uint8_t kCmdEnableProtocol = 0xB6;
constexpr std::uint8_t kCmdAbcdData = 0xBC;
constexpr std::uint8_t kCmdBoardId = 0xC1;
constexpr std::uint8_t kCmdEnableCas = 0xC6;
constexpr std::uint8_t kCmdDisableCas = 0xC7;

// Causes travel in byte 18 of disconnect and clear events; kCauseNormal is what a clear request
// without a cause of its own gets, and kErrorGlare goes in byte 16 of the error event that a call
// request on a taken channel draws.
constexpr std::uint8_t kCauseNormal = 16;
constexpr std::uint8_t kCauseBusy = 17;
constexpr std::uint8_t kErrorGlare = 102;
// The digit limits keep numbers inside their fields: calling digits start at byte 26 and 26 of
// them end at byte 51, just before the called length at byte 52; called digits start at byte 56.
constexpr std::size_t kMaxCalledDigits = 31;
constexpr std::size_t kMaxCallingDigits = 26;
// Size of each board's command log; HandleCommand drops the oldest entry once a push takes it past
// this, so Commands and WaitForCommands see at most the last 4096 commands.
constexpr std::size_t kCommandLog = 4096;
// The bus type every simulated board reports.
constexpr std::uint32_t kSimBusType = 2;

// Little-endian 16-bit read and write; PutLe16 keeps only the low 16 bits, so 0x1234 becomes bytes
// 0x34 then 0x12.
std::uint16_t Le16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }
void PutLe16(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// Every event starts zeroed, then gets the slot in byte 0 and the code in byte 1; callers fill the
// call fields (L4 reference at 2, call reference at 4, B-channel at 6) and data from byte 16.
SimMessage MakeEvent(std::uint8_t port, std::uint8_t code) {
    SimMessage event{};
    event[0] = port;
    event[1] = code;
    return event;
}

// The line type byte of the board identity, by board type.
std::uint8_t LineType(SimBoardType type) {
    // A value outside the three board types falls through to 0.
    switch (type) {
    case SimBoardType::kT1:
        return 1;
    case SimBoardType::kE1:
        return 3;
    case SimBoardType::kBasicRate:
        return 4;
    }
    return 0;
}

// Only an outgoing call still waiting for an answer counts as outgoing, so Answer and Busy never
// act on one already connected; a call the far end is clearing does not count as active, so Clear
// cannot clear it twice.
bool IsOutgoing(SimCallState state) { return state == SimCallState::kOutProceeding; }
bool IsActive(SimCallState state) { return state != SimCallState::kIdle && state != SimCallState::kFarClearing; }
bool IsIdle(SimCallState state) { return state == SimCallState::kIdle; }

}  // namespace

// What a command of the far end needs of a channel, and how its refusal says that no channel of
// the port ("no channel with a call") or the channel it names ("B-channel 1 has no call") has it.
struct SimChannelNeed {
    // Predicate on a call state; PickChannel applies it to the named channel or to each candidate
    // in turn.
    bool (*fits)(SimCallState);
    const char* noChannel;
    const char* namedChannelLacks;
};

namespace {

// The needs of Ring, of Answer and Busy, and of Clear, in that order.
constexpr SimChannelNeed kIdleChannel{IsIdle, "no idle channel", "is not idle"};
constexpr SimChannelNeed kOutgoingCall{IsOutgoing, "no channel with an outgoing call waiting for an answer",
                                       "has no outgoing call waiting for an answer"};
constexpr SimChannelNeed kCall{IsActive, "no channel with a call", "has no call"};

// The D-channel number (port index) of a port: the only port of a one-port
// board sits in slot 1.
std::uint8_t LapdOf(const SimBoardConfig& config, std::uint32_t port) {
    // Example: on a one-port board port 0 maps to slot 1; on a two-port board ports 0 and 1 keep
    // their own numbers. HasLapd checks a slot number read from a command the same way: slot 1
    // alone on a one-port board, slots 0 and 1 otherwise.
    return static_cast<std::uint8_t>(config.ports == 1 ? 1 : port);
}
bool HasLapd(const SimBoardConfig& config, std::uint8_t lapdid) { return config.ports == 1 ? lapdid == 1 : lapdid < 2; }

// Callers may pass a null error to drop the text.
void SetError(std::string* error, const std::string& text) {
    if (error != nullptr)
        *error = text;
}

}  // namespace

// The outgoing state waiting for an answer is named alerting because HandleCallRequest queues both
// a proceeding and an alerting event as the call enters it.
const char* SimCallStateName(SimCallState state) {
    switch (state) {
    case SimCallState::kIdle:
        return "idle";
    case SimCallState::kInOffered:
        return "incoming-offered";
    case SimCallState::kInAlerting:
        return "incoming-alerting";
    case SimCallState::kInConnected:
        return "incoming-connected";
    case SimCallState::kOutProceeding:
        return "outgoing-alerting";
    case SimCallState::kOutConnected:
        return "outgoing-connected";
    case SimCallState::kFarClearing:
        return "far-end-clearing";
    }
    return "?";
}

// One process-wide network, built on the first call; function-local static initialisation runs
// once even when threads race to it.
SimNetwork& SimNetwork::Instance() {
    static SimNetwork network;
    return network;
}

// The control server is moved out under the lock and destroyed only as this function returns,
// after the lock is released, because stopping it joins its thread, whose requests take the same
// mutex.
SimNetwork::~SimNetwork() {
    std::unique_ptr<SimControlServer> server;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        server = std::move(m_server);
    }
}

// Refused while any handle is open. If the new control server fails to start, the old one is
// already stopped, the boards and m_bConfigured stay as they were, and false comes back with the
// server's error.
bool SimNetwork::Configure(const SimNetworkConfig& config, std::string* error) {
    std::unique_ptr<SimControlServer> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (GetOpenHandleCountLocked() != 0) {
            SetError(error, "boards are open");
            return false;
        }
        old = std::move(m_server);
    }
    old.reset();  // stops its thread outside the lock, which its requests take
    // The new server also starts outside the lock; with controlPort 0 none runs and GetControlPort
    // reports 0.
    std::unique_ptr<SimControlServer> server;
    if (config.controlPort != 0) {
        server = std::make_unique<SimControlServer>(*this);
        if (!server->Start(config.controlPort, error))
            return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each configured board starts as a fresh Board holding only its configuration: no events,
    // calls, command log or link state survive. Handle entries stay in the map, but the
    // open-handle check above means all are closed.
    m_boards.clear();
    for (const SimBoardConfig& board : config.boards) {
        m_boards.emplace_back();
        m_boards.back().config = board;
    }
    m_readTimeoutMs = config.readTimeoutMs;
    m_server = std::move(server);
    m_bConfigured = true;
    return true;
}

// The flag is checked and the lock released before configuring, since Configure takes m_mutex
// itself. On failure the text is kept for GetFirstUseFailure; when the file could not be loaded,
// an empty configuration is already in place, so later calls see m_bConfigured and do not retry.
void SimNetwork::ConfigureOnFirstUse() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bConfigured)
            return;
    }
    std::string error;
    if (ConfigureFromDataRoot(&error))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firstUseFailure = "the simulated boards of " + SimBoardConfigPath() + " cannot start: " + error;
}

std::string SimNetwork::GetFirstUseFailure() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstUseFailure;
}

bool SimNetwork::ConfigureFromDataRoot(std::string* error) {
    SimNetworkConfig config;
    std::string reason;
    const bool loaded = LoadSimNetworkConfig(&config, &reason);
    if (!loaded) {
        SetError(error, reason);
        // A load failure still leaves the network configured, with no boards and no control
        // server, so later opens find no board; this call's own result is ignored and the caller
        // gets the load reason.
        static_cast<void>(Configure(SimNetworkConfig(), nullptr));
        return false;
    }
    return Configure(config, error);
}

std::uint16_t SimNetwork::GetControlPort() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_server ? m_server->GetPort() : 0;
}

// Fixed device names surround one name per board, whose index OpenAdapter and OpenChannel accept:
// board 3 gives naidrv3,02,03, the bus type and the index's low byte in two-digit hex.
std::vector<std::string> SimNetwork::DeviceNames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names = {"C:", "PhysicalDrive0", "COM1"};
    for (std::size_t i = 0; i < m_boards.size(); ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "naidrv%u,%02x,%02x", static_cast<unsigned>(i), kSimBusType,
                      static_cast<unsigned>(i & 0xFF));
        names.emplace_back(name);
    }
    names.emplace_back("LPT1");
    return names;
}

NaiHandle SimNetwork::OpenAdapter(std::uint32_t busType, std::uint32_t board) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (busType != kSimBusType || board >= m_boards.size())
        return kNaiFailedHandle;
    // Handle numbers only increase and are never reused; port -1 marks a handle to the whole board
    // rather than to one port.
    const NaiHandle handle = m_nextHandle++;
    m_handles[handle] = Handle{board, -1, true};
    return handle;
}

NaiHandle SimNetwork::OpenChannel(std::uint32_t busType, std::uint32_t board, std::uint32_t port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The port is checked against the board's configured port count, so a one-port board accepts
    // only port 0.
    if (busType != kSimBusType || board >= m_boards.size() || port >= m_boards[board].config.ports)
        return kNaiFailedHandle;
    const NaiHandle handle = m_nextHandle++;
    m_handles[handle] = Handle{board, static_cast<std::int32_t>(port), true};
    return handle;
}

void SimNetwork::Close(NaiHandle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Handle* found = FindHandle(handle);
    if (found == nullptr)
        return;
    // The entry stays in the map marked closed, so FindHandle rejects any later use of the number.
    found->open = false;
    // A board whose every handle is closed forgets its events and calls, as
    // a board that is reset would.
    const std::uint32_t board = found->board;
    const bool boardStillOpen = std::any_of(m_handles.begin(), m_handles.end(), [&](const auto& entry) {
        return entry.second.open && entry.second.board == board;
    });
    if (!boardStillOpen && board < m_boards.size()) {
        // The configuration is copied out first because assigning a default Board overwrites it.
        const SimBoardConfig config = m_boards[board].config;
        m_boards[board] = Board();
        m_boards[board].config = config;
    }
    // Wakes a Read blocked on this handle, which then returns kNaiInvalidHandle.
    m_changed.notify_all();
}

std::uint32_t SimNetwork::Reset(NaiHandle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only validates the handle; board state is left as it is.
    return FindHandle(handle) == nullptr ? kNaiInvalidHandle : kNaiSuccess;
}

// The handle is checked under the lock, the file system without it. A null path gives
// kNaiImageMissing, a parent that is not a directory kNaiFolderMissing, and a path that is not a
// regular file kNaiImageMissing; the error_code overloads turn file system failures into false
// instead of exceptions.
std::uint32_t SimNetwork::Download(NaiHandle handle, const char* imagePath) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (FindHandle(handle) == nullptr)
            return kNaiInvalidHandle;
    }
    if (imagePath == nullptr)
        return kNaiImageMissing;
    const std::filesystem::path path(imagePath);
    std::error_code failure;
    if (!std::filesystem::is_directory(path.parent_path(), failure))
        return kNaiFolderMissing;
    if (!std::filesystem::is_regular_file(path, failure))
        return kNaiImageMissing;
    return kNaiSuccess;
}

std::uint32_t SimNetwork::Write(NaiHandle handle, const std::uint8_t* message) {
    // One full message is copied before any lock, so the caller's buffer must hold command.size()
    // bytes.
    SimMessage command{};
    std::memcpy(command.data(), message, command.size());
    std::uint32_t board = 0;
    std::function<void(std::uint32_t, const std::uint8_t*)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Handle* found = FindHandle(handle);
        if (found == nullptr)
            return kNaiInvalidHandle;
        board = found->board;
        hook = m_writeHook;
    }
    // The hook runs outside the lock with the board index and the copy, so it may call back into
    // SimNetwork; the handle is looked up again afterwards because it can be closed while the hook
    // runs.
    if (hook)
        hook(board, command.data());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (FindHandle(handle) == nullptr || board >= m_boards.size())
        return kNaiInvalidHandle;
    HandleCommand(board, command);
    return kNaiSuccess;
}

std::uint32_t SimNetwork::Read(NaiHandle handle, std::uint8_t* message) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Handle* found = FindHandle(handle);
    if (found == nullptr || found->board >= m_boards.size())
        return kNaiInvalidHandle;
    const std::uint32_t board = found->board;
    // Ready when the handle was closed, or an event is queued and the board is not forced to time
    // out; Push, Close, SetReadsTimeOut and DiscardEvents notify m_changed so the wait rechecks
    // this.
    auto ready = [&] { return !found->open || (!m_boards[board].events.empty() && !m_boards[board].readsTimeOut); };
    WaitFor(lock, m_changed, m_readTimeoutMs, ready);
    if (!found->open)
        return kNaiInvalidHandle;
    Board& b = m_boards[board];
    // Timeout covers both an empty queue and a forced timeout; in the latter the events stay
    // queued for a later read.
    if (b.events.empty() || b.readsTimeOut)
        return kNaiTimeout;
    std::memcpy(message, b.events.front().data(), kNaiMessageSize);
    b.events.pop_front();
    // Wakes WaitForEventsRead once the queue drains.
    m_changed.notify_all();
    return kNaiSuccess;
}

std::int32_t SimNetwork::CrashData(NaiHandle handle, std::uint8_t* data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Handle* found = FindHandle(handle);
    if (found == nullptr || found->board >= m_boards.size())
        return static_cast<std::int32_t>(kNaiInvalidHandle);
    // The buffer is zeroed first, so the revision text, cut at 79 bytes, is followed by zeros.
    std::memset(data, 0, kNaiCrashDataSize);
    const std::string& revision = m_boards[found->board].config.revision;
    std::memcpy(data, revision.data(), std::min<std::size_t>(revision.size(), 79));
    return 0;
}

bool SimNetwork::Ring(std::uint32_t board, std::uint32_t port, std::uint32_t* bchan, const std::string& called,
                      const std::string& calling, bool glare, std::string* error) {
    // The lengths need no state, so they are checked before the lock; kMaxCalledDigits explains
    // the limits.
    if (called.size() > kMaxCalledDigits || calling.size() > kMaxCallingDigits) {
        SetError(error, "numbers are limited to 31 called and 26 calling digits");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // With no channel named, the first idle call channel is chosen and written back through bchan;
    // a named channel skips that search and is checked below.
    if (*bchan == 0 && !PickChannel(board, port, bchan, kIdleChannel, error))
        return false;
    std::uint8_t lapdid = 0;
    if (!CheckPort(board, port, &lapdid, error))
        return false;
    Board& b = m_boards[board];
    if (IsSignallingDown(b.ports[lapdid])) {
        SetError(error, "the D-channel of this port is down: no call can be offered");
        return false;
    }
    if (!IsSimCallChannel(b.config.type, *bchan)) {
        SetError(error, "no B-channel " + std::to_string(*bchan) + " on this port");
        return false;
    }
    Call& call = b.ports[lapdid].calls[*bchan];
    // A busy channel is refused unless glare is asked for; then the hub's existing call keeps the
    // channel and only the offer goes out, so the hub receives a SETUP for a channel it already
    // holds.
    if (call.state != SimCallState::kIdle && !glare) {
        SetError(error, "B-channel " + std::to_string(*bchan) + " is busy");
        return false;
    }
    Call offer;
    offer.state = SimCallState::kInOffered;
    offer.callRef = NextCallRef();
    offer.called = called;
    offer.calling = calling;
    offer.used = true;
    // SETUP indication layout: call reference at 4, B-channel at 6, calling length at 20 and
    // digits at 26, called length at 52 and digits at 56; the L4 reference stays zero because the
    // hub supplies it in its alerting or connect request.
    SimMessage event = MakeEvent(lapdid, kEvSetupInd);
    PutLe16(&event[4], offer.callRef);
    event[6] = static_cast<std::uint8_t>(*bchan);
    PutLe16(&event[20], static_cast<std::uint32_t>(calling.size()));
    std::memcpy(&event[26], calling.data(), calling.size());
    PutLe16(&event[52], static_cast<std::uint32_t>(called.size()));
    std::memcpy(&event[56], called.data(), called.size());
    // Under glare the hub's own call keeps the channel; the offer is only sent.
    if (call.state == SimCallState::kIdle)
        call = offer;
    Push(b, event);
    return true;
}

bool SimNetwork::Answer(std::uint32_t board, std::uint32_t port, std::uint32_t* bchan, std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a channel whose outgoing call still waits for an answer qualifies; with bchan 0 the
    // lowest such channel is answered.
    if (!PickChannel(board, port, bchan, kOutgoingCall, error))
        return false;
    const std::uint8_t lapdid = LapdOf(m_boards[board].config, port);
    Call& call = m_boards[board].ports[lapdid].calls[*bchan];
    call.state = SimCallState::kOutConnected;
    // The connect event carries the hub's L4 reference from its call request and the network's
    // call reference.
    PushCallEvent(m_boards[board], lapdid, kEvConnect, *bchan, call);
    return true;
}

bool SimNetwork::Busy(std::uint32_t board, std::uint32_t port, std::uint32_t* bchan, std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!PickChannel(board, port, bchan, kOutgoingCall, error))
        return false;
    const std::uint8_t lapdid = LapdOf(m_boards[board].config, port);
    Call& call = m_boards[board].ports[lapdid].calls[*bchan];
    // The call is not freed: it waits in far-end-clearing until the hub's clear request, which
    // then echoes cause 17 back whatever cause the hub sends.
    call.state = SimCallState::kFarClearing;
    call.lastCause = kCauseBusy;
    SimMessage event = MakeEvent(lapdid, kEvDisconnect);
    PutLe16(&event[2], call.l4Ref);
    PutLe16(&event[4], call.callRef);
    event[6] = static_cast<std::uint8_t>(*bchan);
    event[18] = kCauseBusy;
    Push(m_boards[board], event);
    return true;
}

bool SimNetwork::Clear(std::uint32_t board, std::uint32_t port, std::uint32_t* bchan, std::uint8_t cause,
                       std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Any call that is neither idle nor already clearing qualifies, in either direction.
    if (!PickChannel(board, port, bchan, kCall, error))
        return false;
    const std::uint8_t lapdid = LapdOf(m_boards[board].config, port);
    Call& call = m_boards[board].ports[lapdid].calls[*bchan];
    call.lastCause = cause;
    // With the D-channel down no disconnect can be signalled, so the channel is freed at once with
    // no event; lastCause still records the cause.
    if (IsSignallingDown(m_boards[board].ports[lapdid])) {
        call.state = SimCallState::kIdle;
        return true;
    }
    call.state = SimCallState::kFarClearing;
    SimMessage event = MakeEvent(lapdid, kEvDisconnect);
    PutLe16(&event[2], call.l4Ref);
    PutLe16(&event[4], call.callRef);
    event[6] = static_cast<std::uint8_t>(*bchan);
    event[18] = cause;
    Push(m_boards[board], event);
    return true;
}

bool SimNetwork::SetAlarms(std::uint32_t board, std::uint32_t port, std::uint32_t alarms, std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint8_t lapdid = 0;
    if (!CheckPort(board, port, &lapdid, error))
        return false;
    // The line status event reports the alarms of both port slots of the board, not only this one.
    m_boards[board].ports[lapdid].alarms = alarms;
    PushLineStatus(m_boards[board]);
    return true;
}

bool SimNetwork::SetDChannel(std::uint32_t board, std::uint32_t port, std::uint8_t state, std::uint8_t layer2Error,
                             std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint8_t lapdid = 0;
    if (!CheckPort(board, port, &lapdid, error))
        return false;
    // Only states 0 to 2 are accepted; a nonzero layer2Error reports an error without changing the
    // stored state.
    if (state > 2) {
        SetError(error, "D-channel state must be 0, 1 or 2");
        return false;
    }
    PushDChannel(m_boards[board], lapdid, state, layer2Error);
    return true;
}

bool SimNetwork::InjectEvent(std::uint32_t board, const std::uint8_t* bytes, std::size_t size, std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (board >= m_boards.size()) {
        SetError(error, "no board " + std::to_string(board));
        return false;
    }
    SimMessage event{};
    // Short input is zero-padded and long input cut to one message; the bytes are queued as they
    // are, without port or code checks.
    std::memcpy(event.data(), bytes, std::min(size, event.size()));
    Push(m_boards[board], event);
    return true;
}

void SimNetwork::SetReadsTimeOut(std::uint32_t board, bool timeOut) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // While set, Read returns kNaiTimeout though events are queued; an unknown board is ignored,
    // and the notify below lets blocked readers see the change.
    if (board < m_boards.size())
        m_boards[board].readsTimeOut = timeOut;
    m_changed.notify_all();
}

void SimNetwork::DiscardEvents(std::uint32_t board) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Dropping the queue wakes WaitForEventsRead, which then returns true.
    if (board < m_boards.size())
        m_boards[board].events.clear();
    m_changed.notify_all();
}

void SimNetwork::SetWriteHook(std::function<void(std::uint32_t, const std::uint8_t*)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty function turns the hook off, since Write only calls it when set.
    m_writeHook = std::move(hook);
}

std::vector<SimMessage> SimNetwork::Commands(std::uint32_t board) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (board >= m_boards.size())
        return {};
    // A copy, oldest first, of at most the last kCommandLog commands; an unknown board gives an
    // empty list.
    return {m_boards[board].commands.begin(), m_boards[board].commands.end()};
}

bool SimNetwork::WaitForCommands(std::uint32_t board, std::uint8_t code, std::size_t count,
                                 std::uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts logged commands whose byte 1 equals code; true once there are count of them, false on
    // timeout or for an unknown board. Since the log is capped, a count above 4096 cannot be
    // reached, and count 0 is met at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        if (board >= m_boards.size())
            return false;
        const auto& commands = m_boards[board].commands;
        return static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(),
                                                      [&](const SimMessage& c) { return c[1] == code; })) >= count;
    });
}

bool SimNetwork::WaitForEventsRead(std::uint32_t board, std::uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // True once the board's queue is empty, and at once for an unknown board; Read notifies after
    // each pop.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return board >= m_boards.size() || m_boards[board].events.empty(); });
}

std::vector<SimPortView> SimNetwork::Ports() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SimPortView> ports;
    for (std::uint32_t b = 0; b < m_boards.size(); ++b) {
        for (std::uint32_t p = 0; p < m_boards[b].config.ports; ++p) {
            const Port& port = m_boards[b].ports[LapdOf(m_boards[b].config, p)];
            SimPortView view;
            view.board = b;
            view.port = p;
            // A link counts as up only after every port set its timeslots (HandleSetTsi) and while
            // this port has no alarm bit.
            view.linkUp = m_boards[b].linkReported && port.alarms == 0;
            view.alarms = port.alarms;
            view.dChannel = port.dChannel;
            // Counts channels put in service by the hub's enable CAS commands.
            view.channelsInService = static_cast<std::uint32_t>(
                std::count(port.inService.begin(), port.inService.end(), true));
            ports.push_back(view);
        }
    }
    return ports;
}

std::vector<SimChannelView> SimNetwork::Channels() const {
    std::vector<SimChannelView> channels;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::uint32_t b = 0; b < m_boards.size(); ++b) {
        for (std::uint32_t p = 0; p < m_boards[b].config.ports; ++p) {
            // B-channels 1 to 32 are scanned; only channels that ever carried a call are listed,
            // including ones back at idle.
            for (std::uint32_t c = 1; c < 33; ++c) {
                const Call& call = m_boards[b].ports[LapdOf(m_boards[b].config, p)].calls[c];
                if (!call.used)
                    continue;
                channels.push_back(SimChannelView{b, p, c, call.state, call.callRef, call.l4Ref, call.called,
                                                  call.calling, call.lastCause});
            }
        }
    }
    return channels;
}

SimChannelView SimNetwork::Channel(std::uint32_t board, std::uint32_t port, std::uint32_t bchan) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Out-of-range arguments give a default view; an in-range channel is returned whether used or
    // not.
    if (board >= m_boards.size() || port >= m_boards[board].config.ports || bchan >= 33)
        return {};
    const Call& call = m_boards[board].ports[LapdOf(m_boards[board].config, port)].calls[bchan];
    return SimChannelView{board,      port,        bchan,        call.state,    call.callRef,
                          call.l4Ref, call.called, call.calling, call.lastCause};
}

SimBoardConfig SimNetwork::BoardConfig(std::uint32_t board) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return board < m_boards.size() ? m_boards[board].config : SimBoardConfig();
}

std::size_t SimNetwork::GetOpenHandleCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return GetOpenHandleCountLocked();
}

// Caller must hold m_mutex.
std::size_t SimNetwork::GetOpenHandleCountLocked() const {
    return static_cast<std::size_t>(
        std::count_if(m_handles.begin(), m_handles.end(), [](const auto& entry) { return entry.second.open; }));
}

SimNetwork::Handle* SimNetwork::FindHandle(NaiHandle handle) {
    const auto found = m_handles.find(handle);
    // Closed handles count as missing, so each public call taking a closed handle fails.
    if (found == m_handles.end() || !found->second.open)
        return nullptr;
    return &found->second;
}

bool SimNetwork::CheckPort(std::uint32_t board, std::uint32_t port, std::uint8_t* lapdid, std::string* error) const {
    if (board >= m_boards.size()) {
        SetError(error, "no board " + std::to_string(board));
        return false;
    }
    if (port >= m_boards[board].config.ports) {
        SetError(error, "board " + std::to_string(board) + " has no port " + std::to_string(port));
        return false;
    }
    *lapdid = LapdOf(m_boards[board].config, port);
    return true;
}

bool SimNetwork::PickChannel(std::uint32_t board, std::uint32_t port, std::uint32_t* bchan, const SimChannelNeed& need,
                             std::string* error) {
    std::uint8_t lapdid = 0;
    if (!CheckPort(board, port, &lapdid, error))
        return false;
    const Port& p = m_boards[board].ports[lapdid];
    const SimBoardType type = m_boards[board].config.type;
    // A named channel must be a call channel of this board type and meet the need; unlike the
    // search below, no other channel is tried.
    if (*bchan != 0) {
        if (IsSimCallChannel(type, *bchan) && need.fits(p.calls[*bchan].state))
            return true;
        SetError(error, "B-channel " + std::to_string(*bchan) + " " + need.namedChannelLacks);
        return false;
    }
    // Scans from channel 1 and takes the first that fits. Example: with channels 1 and 2 busy and
    // 3 idle, kIdleChannel picks 3.
    for (std::uint32_t c = 1; c <= SimChannelCount(type); ++c) {
        if (IsSimCallChannel(type, c) && need.fits(p.calls[c].state)) {
            *bchan = c;
            return true;
        }
    }
    SetError(error, need.noChannel);
    return false;
}

std::uint16_t SimNetwork::NextCallRef() {
    // Hands out the current value and advances; after 0x7FFF the next is 1, so wrapping never
    // yields 0, the reference FindCall treats as no call. Example: 0x7FFF is returned and the next
    // call gets 1.
    const std::uint16_t ref = m_nextCallRef;
    m_nextCallRef = m_nextCallRef >= 0x7FFF ? 1 : static_cast<std::uint16_t>(m_nextCallRef + 1);
    return ref;
}

void SimNetwork::Push(Board& board, const SimMessage& event) {
    board.events.push_back(event);
    // Every queued event wakes waiters, so Read and the wait helpers recheck.
    m_changed.notify_all();
}

void SimNetwork::PushCallEvent(Board& board, std::uint8_t port, std::uint8_t code, std::uint32_t bchan,
                               const Call& call) {
    SimMessage event = MakeEvent(port, code);
    PutLe16(&event[2], call.l4Ref);
    PutLe16(&event[4], call.callRef);
    event[6] = static_cast<std::uint8_t>(bchan);
    Push(board, event);
}

void SimNetwork::PushLineStatus(Board& board) {
    SimMessage event = MakeEvent(0, kEvLineStatus);
    for (std::size_t p = 0; p < 2; ++p) {
        const std::uint32_t alarms = board.ports[p].alarms;
        // Slot p's four flag bytes start at 16 + 4p, so slot 1 fills bytes 20 to 23 with receive
        // yellow, blue, red and send yellow, each 0 or 1.
        std::uint8_t* block = &event[16 + 4 * p];
        block[0] = (alarms & kSimAlarmReceiveYellow) != 0;
        block[1] = (alarms & kSimAlarmBlue) != 0;
        block[2] = (alarms & kSimAlarmRed) != 0;
        block[3] = (alarms & kSimAlarmSendYellow) != 0;
    }
    Push(board, event);
}

void SimNetwork::PushDChannel(Board& board, std::uint8_t port, std::uint8_t state, std::uint8_t layer2Error) {
    Port& signalled = board.ports[port];
    // An event with a layer-2 error leaves the stored state as it was.
    if (layer2Error == 0)
        signalled.dChannel = state;
    for (Call& call : signalled.calls) {
        // When signalling is down after the update, calls not yet connected drop to idle with no
        // event of their own; connected calls survive the outage.
        if (IsSignallingDown(signalled) && call.state != SimCallState::kInConnected &&
            call.state != SimCallState::kOutConnected)
            call.state = SimCallState::kIdle;
    }
    SimMessage event = MakeEvent(port, kEvDChannelStatus);
    event[16] = state;
    event[18] = layer2Error;
    Push(board, event);
}

SimNetwork::Call* SimNetwork::FindCall(Board& board, std::uint8_t port, std::uint16_t callRef, std::uint32_t* bchan) {
    // A slot the board lacks or reference 0 matches nothing; otherwise the first non-idle channel
    // with this call reference wins.
    if (!HasLapd(board.config, port) || callRef == 0)
        return nullptr;
    for (std::uint32_t c = 1; c < 33; ++c) {
        Call& call = board.ports[port].calls[c];
        if (call.state != SimCallState::kIdle && call.callRef == callRef) {
            *bchan = c;
            return &call;
        }
    }
    return nullptr;
}

void SimNetwork::HandleCommand(std::uint32_t boardIndex, const SimMessage& command) {
    Board& board = m_boards[boardIndex];
    // Every command is logged first, known or not, and waiters notified, so WaitForCommands sees
    // it before any reply is queued.
    board.commands.push_back(command);
    if (board.commands.size() > kCommandLog)
        board.commands.pop_front();
    m_changed.notify_all();
    const std::uint8_t port = command[0];
    const bool portExists = HasLapd(board.config, port);
    switch (command[1]) {
    // These board-wide commands are handled whatever slot byte they carry, even one the board
    // lacks.
    case kCmdBoardId:
        PushBoardId(board);
        return;
    case kCmdSetHardware:
        // Stored whole so PushLineConfig can read its fields back later.
        board.hardware = command;
        return;
    // The board-wide dumps go to the port that asked for them.
    case kCmdLineConfig:
        PushLineConfig(board, port);
        return;
    case kCmdAbcdData:
        Push(board, MakeEvent(port, kEvAbcdData));
        return;
    default:
        break;
    }
    // The rest are commands to one port: a port the board lacks is kept in the log only.
    if (portExists)
        HandlePortCommand(board, port, command);
}

void SimNetwork::HandlePortCommand(Board& board, std::uint8_t port, const SimMessage& command) {
    switch (command[1]) {
    case kCmdSetTsi:
        HandleSetTsi(board, port);
        return;
    case kCmdEnableProtocol:
        // Enabling signalling reports D-channel state 1 and then 2, as two events in that order.
        board.ports[port].signalling = true;
        PushDChannel(board, port, 1, 0);
        PushDChannel(board, port, 2, 0);
        return;
    case kCmdDisableProtocol:
        PushDChannel(board, port, 0, 0);
        return;
    case kCmdDChannelStatus:
        // A status query echoes the stored state.
        PushDChannel(board, port, board.ports[port].dChannel, 0);
        return;
    case kCmdEnableCas:
    case kCmdDisableCas:
        HandleCasCommand(board, port, command);
        return;
    case kCmdRestart:
        HandleRestart(board, port);
        return;
    case kCmdCallRequest:
        HandleCallRequest(board, port, command);
        return;
    case kCmdAlertingRequest:
    case kCmdConnectRequest:
        HandleAnswerRequest(board, port, command);
        return;
    case kCmdClearRequest:
        HandleClearRequest(board, port, command);
        return;
    default:
        return;  // kept in the command log only
    }
}

void SimNetwork::PushBoardId(Board& board) {
    SimMessage event = MakeEvent(0, kEvBoardId);
    event[16] = LineType(board.config.type);
    // Byte 16 holds the line type and byte 17 the port count, where any board with more than one
    // port reports 2.
    event[17] = board.config.ports == 1 ? 1 : 2;
    Push(board, event);
}

void SimNetwork::PushLineConfig(Board& board, std::uint8_t port) {
    // SET_HARDWARE: clock at 8, each port's block at 16 + 16p (framing, line code, -, line length);
    // the line configuration: clock at 16, each port's block at 24 + 16p in the same order.
    SimMessage event = MakeEvent(port, kEvLineConfig);
    event[16] = board.hardware[8];
    for (std::size_t p = 0; p < 2; ++p) {
        for (std::size_t field = 0; field < 4; ++field)
            event[24 + 16 * p + field] = board.hardware[16 + 16 * p + field];
    }
    Push(board, event);
}

void SimNetwork::HandleSetTsi(Board& board, std::uint8_t port) {
    board.ports[port].timeslotsSet = true;
    // Each configured port must have set its timeslots, checked through its slot. Example: on a
    // two-port board a TSI on port 0 alone does nothing; a later TSI on port 1 brings the line
    // status.
    for (std::uint32_t p = 0; p < board.config.ports; ++p) {
        if (!board.ports[LapdOf(board.config, p)].timeslotsSet)
            return;
    }
    // The spans come up once every port has its timeslots.
    if (!board.linkReported) {
        // Reported once per board; only a reset by Close lets it happen again.
        board.linkReported = true;
        PushLineStatus(board);
    }
}

void SimNetwork::HandleCasCommand(Board& board, std::uint8_t port, const SimMessage& command) {
    const std::uint8_t bchan = command[12];
    // A channel byte outside this board type's call channels is ignored without reply.
    if (!IsSimCallChannel(board.config.type, bchan))
        return;
    const bool enable = command[1] == kCmdEnableCas;
    board.ports[port].inService[bchan] = enable;
    SimMessage event = MakeEvent(port, kEvCasStatus);
    event[6] = bchan;
    // The CAS status event carries the channel at 6 and 3 or 0 at 16 for enable or disable.
    event[16] = enable ? 3 : 0;
    Push(board, event);
}

void SimNetwork::HandleRestart(Board& board, std::uint8_t port) {
    // Every used call on the port returns to idle without a clear event of its own; one restart
    // event stands for them all. used stays set, so Channels still lists them.
    for (Call& call : board.ports[port].calls) {
        if (call.used)
            call.state = SimCallState::kIdle;
    }
    Push(board, MakeEvent(port, kEvRestart));
}

void SimNetwork::HandleAnswerRequest(Board& board, std::uint8_t port, const SimMessage& command) {
    std::uint32_t channel = 0;
    // The call is found by the network's call reference at byte 4 that the hub echoes; an unknown
    // reference is ignored.
    Call* call = FindCall(board, port, Le16(&command[4]), &channel);
    if (call == nullptr)
        return;
    call->l4Ref = Le16(&command[2]);
    // Connect moves the call to connected from any state; alerting only advances an offered call,
    // so a late alerting never undoes a connect. Neither request is answered with an event.
    if (command[1] == kCmdConnectRequest)
        call->state = SimCallState::kInConnected;
    else if (call->state == SimCallState::kInOffered)
        call->state = SimCallState::kInAlerting;
}

void SimNetwork::HandleCallRequest(Board& board, std::uint8_t port, const SimMessage& command) {
    const std::uint8_t bchan = command[12];
    if (!IsSimCallChannel(board.config.type, bchan))
        return;
    Call& call = board.ports[port].calls[bchan];
    // The error event echoes the hub's L4 reference and the channel and leaves the existing call
    // untouched.
    if (call.state != SimCallState::kIdle) {
        // Both ends took the channel: the board reports glare.
        SimMessage event = MakeEvent(port, kEvError);
        PutLe16(&event[2], Le16(&command[2]));
        event[6] = bchan;
        event[16] = kErrorGlare;
        Push(board, event);
        return;
    }
    // Lengths are clamped to the field limits so the copies stay inside their fields even when a
    // command claims longer numbers.
    const std::size_t calledLength = std::min<std::size_t>(Le16(&command[52]), kMaxCalledDigits);
    const std::size_t callingLength = std::min<std::size_t>(Le16(&command[20]), kMaxCallingDigits);
    // A fresh Call clears any cause left by the previous call on the channel.
    call = Call();
    call.used = true;
    call.state = SimCallState::kOutProceeding;
    call.callRef = NextCallRef();
    call.l4Ref = Le16(&command[2]);
    call.called.assign(reinterpret_cast<const char*>(&command[56]), calledLength);
    call.calling.assign(reinterpret_cast<const char*>(&command[26]), callingLength);
    // Proceeding and alerting go out together, leaving the call in kOutProceeding until Answer,
    // Busy or Clear acts on it.
    PushCallEvent(board, port, kEvCallProceeding, bchan, call);
    PushCallEvent(board, port, kEvAlerting, bchan, call);
}

void SimNetwork::HandleClearRequest(Board& board, std::uint8_t port, const SimMessage& command) {
    std::uint32_t bchan = 0;
    // Looked up first by the network's call reference at byte 4.
    Call* call = FindCall(board, port, Le16(&command[4]), &bchan);
    const std::uint16_t l4Ref = Le16(&command[2]);
    if (call == nullptr) {
        // A call the hub placed and the network has not named yet: by its L4 reference.
        for (std::uint32_t c = 1; c < 33 && call == nullptr; ++c) {
            Call& candidate = board.ports[port].calls[c];
            // The fallback matches only an outgoing call still waiting for an answer.
            if (candidate.state == SimCallState::kOutProceeding && candidate.l4Ref == l4Ref) {
                call = &candidate;
                bchan = c;
            }
        }
    }
    if (call == nullptr)
        return;
    // A call the far end cleared first echoes the far end's cause; otherwise the hub's cause at
    // byte 10 is used, with 0 meaning kCauseNormal. Example: after Busy stores cause 17, a clear
    // request carrying 16 still yields 17.
    const std::uint8_t cause = call->state == SimCallState::kFarClearing && call->lastCause >= 0
                                   ? static_cast<std::uint8_t>(call->lastCause)
                                   : (command[10] != 0 ? command[10] : kCauseNormal);
    call->state = SimCallState::kIdle;
    call->lastCause = cause;
    SimMessage event = MakeEvent(port, kEvClearRequest);
    // The event carries the L4 reference from the hub's request, which also serves a call found by
    // that reference alone.
    PutLe16(&event[2], l4Ref);
    PutLe16(&event[4], call->callRef);
    event[6] = static_cast<std::uint8_t>(bchan);
    event[18] = cause;
    Push(board, event);
}

}  // namespace platform
