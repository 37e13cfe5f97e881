// ChunkedByteSource: a request's bytes from memory for tests and fuzzing, handed out
// a few at a time, then ended (or failed, as a time-out would).
#pragma once

#include "webconfig/HttpRequest.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace webconfig_testing {

class ChunkedByteSource final : public webconfig::ByteSource {
public:
    explicit ChunkedByteSource(std::string bytes, size_t chunk = SIZE_MAX, bool failAtEnd = false)
        : m_bytes(std::move(bytes)), m_chunk(chunk), m_failAtEnd(failAtEnd) {}

    int Read(char* buffer, size_t size) override {
        if (m_position == m_bytes.size())
            return m_failAtEnd ? -1 : 0;
        const size_t count = std::min({size, m_chunk, m_bytes.size() - m_position});
        std::memcpy(buffer, m_bytes.data() + m_position, count);
        m_position += count;
        return static_cast<int>(count);
    }

private:
    std::string m_bytes;
    size_t m_chunk;
    bool m_failAtEnd;
    size_t m_position = 0;
};

}  // namespace webconfig_testing
