// MemoryByteStream: a byte stream over memory for tests and fuzzing of the
// framed channel: reads come from the bytes it was given, writes are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/FramedChannel.h"

namespace testing_support {

// Read hands out the input front to back in whole requests; a request longer than what remains
// fails and moves the position to the end, so every later Read fails and Poll reports nothing
// left. Write always succeeds and appends to Output. Reads and Writes count calls, failed reads
// included.
class MemoryByteStream final : public CByteStream {
public:
    MemoryByteStream() = default;
    explicit MemoryByteStream(std::vector<uint8_t> input) : m_input(std::move(input)) {}

    bool Read(void* buffer, size_t count) override {
        ++m_reads;
        // Comparing with what remains cannot overflow, since the position never passes the size:
        // at position 8 of 10 bytes, a read of 4 fails and leaves the position at 10.
        if (count > m_input.size() - m_position) {
            m_position = m_input.size();
            return false;
        }
        std::memcpy(buffer, m_input.data() + m_position, count);
        m_position += count;
        return true;
    }

    bool Write(const void* buffer, size_t count) override {
        ++m_writes;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        m_output.insert(m_output.end(), bytes, bytes + count);
        return true;
    }

    bool Poll() override { return m_position < m_input.size(); }

    [[nodiscard]] const std::vector<uint8_t>& Output() const { return m_output; }
    [[nodiscard]] size_t Position() const { return m_position; }
    [[nodiscard]] int Reads() const { return m_reads; }
    [[nodiscard]] int Writes() const { return m_writes; }

private:
    std::vector<uint8_t> m_input;
    size_t m_position = 0;
    std::vector<uint8_t> m_output;
    int m_reads = 0;
    int m_writes = 0;
};

}  // namespace testing_support
