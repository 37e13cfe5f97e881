// CBoardDumpStream: the output streams that the board ports print their
// configuration and ABCD dumps to, and the maintenance session those dumps
// go to.
//
// Threading and lifetime: one process-wide object that is never destroyed, so
// that a port may keep its stream pointer for as long as it lives. Each port
// slot has its own stream, written only by that port's driver thread. Route
// and Unroute may be called from any thread; text is handed to the session
// under the routing lock, a whole dump line at a time, and only queued there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>

// Takes text that arrives on other threads for a session to send later.
class CTextQueue {
public:
    virtual void QueueText(const char* text, std::size_t length) = 0;

protected:
    ~CTextQueue() = default;
};

class CBoardDumpStream {
public:
    // Port slots: two boards of two ports.
    static constexpr std::uint32_t kSlots = 4;

    static CBoardDumpStream& Instance();

    // From now on every port's dumps go to target; returns the stream of the
    // port in slot (board * 2 + port index), null for a slot outside kSlots.
    [[nodiscard]] std::ostream* Route(CTextQueue* target, std::uint32_t slot);
    // Dumps no longer go to target (when it is the current one).
    void Unroute(CTextQueue* target);

private:
    class CSlotBuffer;

    CBoardDumpStream();
    // Hands one finished piece of a dump to the current target.
    void Deliver(const char* text, std::size_t length);

    std::mutex m_lock;
    CTextQueue* m_target = nullptr;  // guarded by m_lock
    std::unique_ptr<CSlotBuffer> m_buffers[kSlots];
    std::unique_ptr<std::ostream> m_streams[kSlots];
};
