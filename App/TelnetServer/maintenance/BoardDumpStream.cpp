// The board dump streams of the maintenance console.
#include "TelnetServer/maintenance/BoardDumpStream.h"

#include <streambuf>
#include <string>

// Collects one port's dump text and passes it on at each line end, or when a
// line grows past what a session line holds.
class CBoardDumpStream::CSlotBuffer final : public std::streambuf {
public:
    explicit CSlotBuffer(CBoardDumpStream& owner) : m_owner(owner) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        Append(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        for (std::streamsize i = 0; i < count; ++i)
            Append(text[i]);
        return count;
    }
    int sync() override {
        Flush();
        return 0;
    }

private:
    static constexpr std::size_t kMaxPending = 255;

    void Append(char c) {
        m_pending.push_back(c);
        if (c == '\r' || m_pending.size() >= kMaxPending)
            Flush();
    }
    void Flush() {
        if (m_pending.empty())
            return;
        m_owner.Deliver(m_pending.data(), m_pending.size());
        m_pending.clear();
    }

    CBoardDumpStream& m_owner;
    std::string m_pending;  // used on the writing port's thread only
};

CBoardDumpStream& CBoardDumpStream::Instance() {
    // Never destroyed: ports may hold the streams until the process ends.
    static CBoardDumpStream* const instance = new CBoardDumpStream;
    return *instance;
}

CBoardDumpStream::CBoardDumpStream() {
    for (std::uint32_t slot = 0; slot < kSlots; ++slot) {
        m_buffers[slot] = std::make_unique<CSlotBuffer>(*this);
        m_streams[slot] = std::make_unique<std::ostream>(m_buffers[slot].get());
    }
}

std::ostream* CBoardDumpStream::Route(CTextQueue* target, std::uint32_t slot) {
    if (slot >= kSlots)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    m_target = target;
    return m_streams[slot].get();
}

void CBoardDumpStream::Unroute(CTextQueue* target) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_target == target)
        m_target = nullptr;
}

void CBoardDumpStream::Deliver(const char* text, std::size_t length) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_target != nullptr)
        m_target->QueueText(text, length);
}
