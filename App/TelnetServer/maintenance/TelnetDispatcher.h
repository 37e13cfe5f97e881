// CTelnetDispatcher: the maintenance console's trace dispatcher, a message
// pump ("TelnetDispatcher") that hands trace text to the console server's
// Broadcast, so that whoever writes the text never waits for a session.
//
// Threading and lifetime: owned by the console (made and started by its
// start, stopped and deleted by its stop). SendText and FatalErr may be
// called from any thread; they only post. While more than kMaxQueued texts
// wait, further ones are dropped and counted. The pump's thread calls the
// broadcast function given at construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/MessagePool.h"
#include "foundation/MessagePump.h"

// A trace text on its way to the sessions.
class CTraceTextMsg final : public CAppMsg {
public:
    static constexpr int32_t kType = 6;
    static constexpr std::size_t kTextSize = 256;

    CTraceTextMsg() : CAppMsg(kType) {}

    // Keeps at most kTextSize bytes of the text.
    void SetText(const char* text, std::size_t length);
    [[nodiscard]] const char* GetText() const { return m_text; }
    [[nodiscard]] std::size_t GetLength() const { return m_length; }

private:
    char m_text[kTextSize] = {};
    std::size_t m_length = 0;
};

class CTelnetDispatcher final : public CMessagePump, public CMsgTarget {
public:
    static constexpr uint32_t kMaxQueued = 1024;
    using BroadcastFunction = void (*)(const char* text, std::size_t length);

    explicit CTelnetDispatcher(BroadcastFunction broadcast);
    // Stops the pump and gives every queued message back before the pool goes.
    ~CTelnetDispatcher() override;

    // Posts a copy of the text (at most 256 bytes) for the sessions.
    void SendText(const char* text, std::size_t length);
    // Posts "===>OOPS: ERROR" with the formatted text and a carriage return,
    // and writes it to the error trace.
    void FatalErr(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Texts dropped because the pump was behind.
    [[nodiscard]] uint64_t DroppedTexts() const { return m_dropped.load(); }

    bool Dispatch(CAppMsg* message) override;

private:
    const BroadcastFunction m_broadcast;
    TMessagePool<CTraceTextMsg> m_pool;
    std::atomic<uint64_t> m_dropped{0};
};
