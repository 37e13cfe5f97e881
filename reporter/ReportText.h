// The text of one report: a fixed buffer that appends are formatted into.
//
// Threading: not synchronised; the process-wide instance is used only under
// the report lock. Safe inside a signal handler (no allocation).
#pragma once

#include <cstddef>

namespace quibb {

class ReportText {
public:
    // The most characters one report holds.
    static constexpr std::size_t kCapacity = 32000;

    // Starts a new report. The old text is not cleared, only forgotten.
    void Reset() { m_length = 0; }

    // Formats with printf rules at the end of the text. Dropped once the text
    // has reached kCapacity characters; text that would run past it is cut.
    [[gnu::format(printf, 2, 3)]] void Append(const char* format, ...);

    const char* Text() const {
        m_buffer[m_length] = '\0';
        return m_buffer;
    }
    std::size_t Length() const { return m_length; }
    bool IsFull() const { return m_length >= kCapacity; }

private:
    // One more than the capacity for the terminating NUL.
    mutable char m_buffer[kCapacity + 1] = {};
    std::size_t m_length = 0;
};

}  // namespace quibb
