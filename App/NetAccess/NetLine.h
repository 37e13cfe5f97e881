// CNetLine: the hub's view of one telephone channel that carries one call (a
// B-channel of a board port or a simulated line): its line state, the flags
// the free-line search reads, the phone line that owns it, and the line events
// it reports through the phone-line callback. Every line of the process is
// chained into one list, newest first.
//
// Threading and lifetime: lines are registered during start-up, before port
// threads and phone lines use them; the list is guarded by its own lock, so a
// line may also register or leave it later (a line leaves the list when it is
// destroyed). The state is written by the port's driver thread and by the
// thread that calls the line's operations, each write a single store.
#pragma once

#include "HubAudio/Route64.h"
#include "NetAccess/NetLineState.h"
#include "objects/interfaces/HPhoneLine.h"

#include <atomic>
#include <cstdint>

// Status codes of the line operations.
inline constexpr std::int32_t kLineDone = 0;
inline constexpr std::int32_t kLineBadArgument = 1;
inline constexpr std::int32_t kLineRefused = 2;

class CNetLine;

// Kinds of line event.
inline constexpr std::uint8_t kLineEventStateChange = 0;
inline constexpr std::uint8_t kLineEventBAvailable = 2;
inline constexpr std::uint8_t kLineEventBUnavailable = 3;

// What a line hands to the phone-line callback.
struct NetLineEvent {
    CNetLine* line = nullptr;
    std::uint8_t kind = kLineEventStateChange;
    std::uint8_t reserved = 0;
    std::int32_t previousState = 0;  // state changes only
    std::int32_t newState = 0;       // state changes only
};

// The phone-line callback, implemented by call handling above this layer.
class CLineEventSink {
public:
    // Called on the thread that changed the line, with the port's lock held
    // for a board line; must only record or post the event.
    virtual void PHFmessage_send(const NetLineEvent& event) = 0;

protected:
    ~CLineEventSink() = default;
};

// Installs the callback (null removes it). Install it before lines run and
// remove it only once no port thread or line operation can report.
void SetLineEventSink(CLineEventSink* sink);
// Hands the event to the installed callback; nothing when none is installed.
void SendLineEvent(const NetLineEvent& event);

class CNetLine : public Route64 {
public:
    CNetLine();
    // Leaves the global list.
    ~CNetLine() override;

    virtual const char* GetCalledNumber() const { return nullptr; }
    virtual const char* GetCallingNumber() const { return nullptr; }
    virtual std::int32_t GetLineType() const { return 0; }
    virtual std::int32_t GetLastCause() const { return 256; }
    virtual void StoreValue(std::int32_t) {}
    virtual std::int32_t ReadValue() const { return 3; }

    // The line operations; each answers kLineDone, kLineBadArgument or kLineRefused.
    [[nodiscard]] virtual std::int32_t call(const char* called, const char* calling) = 0;
    [[nodiscard]] virtual std::int32_t seize(const char* ani) = 0;
    [[nodiscard]] virtual std::int32_t dial(char digit) = 0;
    [[nodiscard]] virtual std::int32_t accept(std::int32_t mode) = 0;
    [[nodiscard]] virtual std::int32_t disconnect() = 0;
    [[nodiscard]] virtual std::int32_t busyout(std::uint8_t flag) = 0;
    [[nodiscard]] virtual std::int32_t suspend() = 0;
    [[nodiscard]] virtual std::int32_t prepare(const char* text) = 0;

    // Links the line at the head of the global list; a second call does nothing.
    void Register();
    // The first unbound, shared, idle line in list order, now bound; null when none.
    static CNetLine* AllocFreeLine();
    // How many lines AllocFreeLine could hand out now.
    static std::int32_t CountFreeLines();
    static std::int32_t GetLineCount();
    // The list walk of the consoles: the newest line, then each one's next.
    static CNetLine* GetFirstLine();
    CNetLine* GetNextLine() const;

    std::int32_t GetLineState() const { return m_state.load(); }
    void SetBound(bool bound) { m_bBound = bound ? 1 : 0; }
    bool IsBound() const { return m_bBound != 0; }
    bool IsShared() const { return m_bShared != 0; }
    bool IsIncoming() const { return m_bIncoming != 0; }
    bool IsRegistered() const { return m_bRegistered != 0; }

    void SetPhoneLine(const HPhoneLine& phoneLine);
    // A copy of the owner's handle, empty when the line has none.
    HPhoneLine GetPhoneLine() const;

    // "?" outside 0..14.
    static const char* StateName(std::int32_t state);
    static const char* StateAbbrev(std::int32_t state);

protected:
    // Stores the state without any event (set-up and direct writes).
    void StoreState(std::int32_t state) { m_state = state; }
    void SetIncomingFlag(bool incoming) { m_bIncoming = incoming ? 1 : 0; }
    // Reports a line event of this line.
    void Report(std::uint8_t kind, std::int32_t previousState, std::int32_t newState);

private:
    bool IsFree() const;

    CNetLine* m_pNext = nullptr;     // guarded by the list lock
    std::uint8_t m_bRegistered = 0;  // guarded by the list lock
    std::atomic<std::uint8_t> m_bBound{0};
    const std::uint8_t m_bShared = 1;
    HPhoneLine m_phoneLine;  // guarded by the list lock
    std::atomic<std::int32_t> m_state{net_line_state::kIdle};
    std::atomic<std::uint8_t> m_bIncoming{0};
};
