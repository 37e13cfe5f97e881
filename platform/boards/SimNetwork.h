// SimNetwork: the simulated NetAccess boards and the telephone network at the
// far end of their spans. The board library (NaiLib.h) hands it every command
// the hub writes, and it answers with the events a board would send: board
// identity, link status, D-channel and CAS states, call proceeding, alerting,
// connect, disconnect and release. Tests (through this API) and people
// (through the simnet program and the control channel) drive the far end:
// ring a line, answer or refuse an outgoing call, clear with a cause, raise
// and clear alarms, take the D-channel down, or send any raw event.
//
// Ports are named by their number on the board (0 and 1, or 0 alone on a
// one-port board); the board's events name them by their D-channel number
// (lapdid), which is 1 for the only port of a one-port board.
//
// Threading and lifetime: one process-wide instance; every operation may be
// called from any thread and runs under one lock. The write hook runs on the
// writing thread without the lock, so it may call back into this object.
// Configure replaces the boards only while no handle is open.
#pragma once

#include "platform/boards/NaiLib.h"
#include "platform/boards/SimBoardConfig.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class SimControlServer;

using SimMessage = std::array<std::uint8_t, kNaiMessageSize>;

// Alarm bits of RaiseAlarms, in the order of a LINE_STATUS alarm block.
inline constexpr std::uint32_t kSimAlarmReceiveYellow = 1;
inline constexpr std::uint32_t kSimAlarmBlue = 2;
inline constexpr std::uint32_t kSimAlarmRed = 4;
inline constexpr std::uint32_t kSimAlarmSendYellow = 8;

// The far end's view of one B-channel.
enum class SimCallState : std::uint8_t {
    kIdle,
    kInOffered,      // rung by the far end, not yet answered
    kInAlerting,     // the hub sent alerting
    kInConnected,    // the hub answered
    kOutProceeding,  // placed by the hub, alerting sent
    kOutConnected,   // answered by the far end
    kFarClearing,    // the far end cleared, waiting for the hub's release
};
const char* SimCallStateName(SimCallState state);

struct SimChannelView {
    std::uint32_t board = 0;
    std::uint32_t port = 0;
    std::uint32_t bchan = 0;
    SimCallState state = SimCallState::kIdle;
    std::uint16_t callRef = 0;
    std::uint16_t l4Ref = 0;
    std::string called;
    std::string calling;
    std::int32_t lastCause = -1;  // cause of the last clearing, -1 for none
};

struct SimPortView {
    std::uint32_t board = 0;
    std::uint32_t port = 0;
    bool linkUp = false;
    std::uint32_t alarms = 0;
    std::uint8_t dChannel = 0;
    std::uint32_t channelsInService = 0;
};

// What a command of the far end needs of a channel, and how its refusal says it.
struct SimChannelNeed;

class SimNetwork {
public:
    static SimNetwork& Instance();
    ~SimNetwork();

    // Replaces the boards and restarts the control channel on config's port
    // (none for 0). False, changing nothing, while a handle is open or when
    // the control port cannot be bound (then *error says why).
    [[nodiscard]] bool Configure(const SimNetworkConfig& config, std::string* error = nullptr);
    // Configure from the data root's settings file.
    [[nodiscard]] bool ConfigureFromDataRoot(std::string* error = nullptr);
    // ConfigureFromDataRoot when nothing has configured the boards yet; the
    // board library does this before it lists the boards.
    void ConfigureOnFirstUse();
    // Why ConfigureOnFirstUse left the boards that the settings file names out (its file cannot
    // be read, or the control port cannot be opened); empty when it did not.
    std::string GetFirstUseFailure() const;
    // The control channel's port, 0 when it is not listening.
    std::uint16_t GetControlPort() const;

    // --- Board library side (NaiLib.cpp) ---
    std::vector<std::string> DeviceNames() const;
    NaiHandle OpenAdapter(std::uint32_t busType, std::uint32_t board);
    NaiHandle OpenChannel(std::uint32_t busType, std::uint32_t board, std::uint32_t port);
    void Close(NaiHandle handle);
    std::uint32_t Reset(NaiHandle handle);
    std::uint32_t Download(NaiHandle handle, const char* imagePath);
    std::uint32_t Write(NaiHandle handle, const std::uint8_t* message);
    std::uint32_t Read(NaiHandle handle, std::uint8_t* message);
    std::int32_t CrashData(NaiHandle handle, std::uint8_t* data);

    // --- Far end, driven by tests and the control channel ---
    // Each returns false with the reason in *error when the board, port or
    // channel does not exist or the channel's call is not in a fitting state.
    // A bchan of 0 picks one: the first idle call channel for Ring, the first
    // channel whose call fits for the others; *bchan returns it.

    // Offers an incoming call (SETUP_IND). With glare set the channel may be
    // busy with a call of the hub's. Refused while the port's D-channel is
    // down, as the network cannot signal a call then.
    [[nodiscard]] bool Ring(std::uint32_t board, std::uint32_t port, std::uint32_t* bchan, const std::string& called,
                            const std::string& calling, bool glare, std::string* error);
    // Answers a call the hub placed (CONNECT).
    [[nodiscard]] bool Answer(std::uint32_t board, std::uint32_t port, std::uint32_t* bchan, std::string* error);
    // Refuses a call the hub placed as busy (DISCONNECT with cause 17).
    [[nodiscard]] bool Busy(std::uint32_t board, std::uint32_t port, std::uint32_t* bchan, std::string* error);
    // Clears any call with a cause (DISCONNECT); the hub's release ends it.
    // While the port's D-channel is down nothing can be signalled: the far
    // end frees the channel at once.
    [[nodiscard]] bool Clear(std::uint32_t board, std::uint32_t port, std::uint32_t* bchan, std::uint8_t cause,
                             std::string* error);
    // Sets the port's alarm bits (kSimAlarm...; 0 clears them) and sends
    // LINE_STATUS for the board.
    [[nodiscard]] bool SetAlarms(std::uint32_t board, std::uint32_t port, std::uint32_t alarms, std::string* error);
    // Sends D_CHANNEL_STATUS with this state (0 down, 1 establishing, 2 up)
    // and layer-2 error byte. A D-channel that leaves the up state frees the
    // port's channels whose calls were not yet connected, as the network
    // clears them when its signalling link fails.
    [[nodiscard]] bool SetDChannel(std::uint32_t board, std::uint32_t port, std::uint8_t state,
                                   std::uint8_t layer2Error, std::string* error);
    // Queues any bytes (at most 512, zero-padded) as the board's next event.
    [[nodiscard]] bool InjectEvent(std::uint32_t board, const std::uint8_t* bytes, std::size_t size,
                                   std::string* error);

    // --- Test controls ---
    // While set, the board's control reads time out even with events queued.
    void SetReadsTimeOut(std::uint32_t board, bool timeOut);
    // Drops the board's queued events.
    void DiscardEvents(std::uint32_t board);
    // Runs on every control write before the command is handled.
    void SetWriteHook(std::function<void(std::uint32_t board, const std::uint8_t* message)> hook);
    // The commands written to a board so far (the most recent 4096).
    std::vector<SimMessage> Commands(std::uint32_t board) const;
    // Waits (real time, at most timeoutMs) until `count` commands with this
    // code have been written to the board.
    [[nodiscard]] bool WaitForCommands(std::uint32_t board, std::uint8_t code, std::size_t count,
                                       std::uint32_t timeoutMs) const;
    // Waits until every queued event of the board has been read.
    [[nodiscard]] bool WaitForEventsRead(std::uint32_t board, std::uint32_t timeoutMs) const;

    std::vector<SimPortView> Ports() const;
    // The channels that carry or carried a call.
    std::vector<SimChannelView> Channels() const;
    SimChannelView Channel(std::uint32_t board, std::uint32_t port, std::uint32_t bchan) const;
    std::size_t GetOpenHandleCount() const;
    // The board's settings; defaults for a board that does not exist.
    SimBoardConfig BoardConfig(std::uint32_t board) const;

private:
    struct Call {
        SimCallState state = SimCallState::kIdle;
        std::uint16_t callRef = 0;
        std::uint16_t l4Ref = 0;
        std::string called;
        std::string calling;
        std::int32_t lastCause = -1;
        bool used = false;
    };
    struct Port {
        bool timeslotsSet = false;
        std::uint32_t alarms = 0;
        std::uint8_t dChannel = 0;
        // The hub has started the port's D-channel protocol: calls are signalled on it, and none
        // is while it is down.
        bool signalling = false;
        std::array<Call, 33> calls{};  // by bchan
        std::array<bool, 33> inService{};
    };
    struct Board {
        SimBoardConfig config;
        std::array<Port, 2> ports{};
        std::deque<SimMessage> events;
        std::deque<SimMessage> commands;
        SimMessage hardware{};  // the last SET_HARDWARE, whose settings the line configuration reports
        bool readsTimeOut = false;
        bool linkReported = false;
    };
    struct Handle {
        std::uint32_t board = 0;
        std::int32_t port = -1;  // -1 for the adapter
        bool open = true;
    };

    SimNetwork() = default;

    // All below run with m_mutex held.
    std::size_t GetOpenHandleCountLocked() const;
    Handle* FindHandle(NaiHandle handle);
    bool CheckPort(std::uint32_t board, std::uint32_t port, std::uint8_t* lapdid, std::string* error) const;
    void HandleCommand(std::uint32_t board, const SimMessage& command);
    // The commands addressed to one port of the board, the port known to exist.
    void HandlePortCommand(Board& board, std::uint8_t port, const SimMessage& command);
    void PushBoardId(Board& board);
    // The line configuration, from the board's SET_HARDWARE, to the port that asked.
    void PushLineConfig(Board& board, std::uint8_t port);
    void HandleSetTsi(Board& board, std::uint8_t port);
    void HandleCasCommand(Board& board, std::uint8_t port, const SimMessage& command);
    void HandleRestart(Board& board, std::uint8_t port);
    void HandleAnswerRequest(Board& board, std::uint8_t port, const SimMessage& command);
    void HandleCallRequest(Board& board, std::uint8_t port, const SimMessage& command);
    void HandleClearRequest(Board& board, std::uint8_t port, const SimMessage& command);
    Call* FindCall(Board& board, std::uint8_t port, std::uint16_t callRef, std::uint32_t* bchan);
    void Push(Board& board, const SimMessage& event);
    void PushCallEvent(Board& board, std::uint8_t port, std::uint8_t code, std::uint32_t bchan, const Call& call);
    void PushLineStatus(Board& board);
    void PushDChannel(Board& board, std::uint8_t port, std::uint8_t state, std::uint8_t layer2Error);
    static bool IsSignallingDown(const Port& port) { return port.signalling && port.dChannel != 2; }
    // The channel a command acts on: the one it names when that fits the need, else the first of
    // the port that does; false, with the refusal in `error`, when none fits.
    bool PickChannel(std::uint32_t board, std::uint32_t port, std::uint32_t* bchan, const SimChannelNeed& need,
                     std::string* error);
    std::uint16_t NextCallRef();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Board> m_boards;
    std::uint32_t m_readTimeoutMs = 1000;
    bool m_bConfigured = false;
    std::map<NaiHandle, Handle> m_handles;
    NaiHandle m_nextHandle = 1;
    std::uint16_t m_nextCallRef = 1;
    std::function<void(std::uint32_t, const std::uint8_t*)> m_writeHook;
    std::unique_ptr<SimControlServer> m_server;
    std::string m_firstUseFailure;
};

}  // namespace platform
