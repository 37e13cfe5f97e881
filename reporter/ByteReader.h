// A bounds-checked little-endian reader over a block of bytes (a mapped
// module file). Every read checks the remaining length first; a read past the
// end fails and leaves the reader failed, so a chain of reads can be checked
// once at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quibb {

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    // A reader over [offset, offset + length) of this one's whole block; a
    // failed reader when that range does not lie inside it.
    ByteReader Slice(std::uint64_t offset, std::uint64_t length) const {
        if (m_failed || offset > m_size || length > m_size - offset)
            return Failed();
        return ByteReader(m_data + offset, static_cast<std::size_t>(length));
    }

    bool Ok() const { return !m_failed; }
    bool AtEnd() const { return m_failed || m_position >= m_size; }
    std::size_t Position() const { return m_position; }
    std::size_t Size() const { return m_size; }
    std::size_t Remaining() const { return m_failed ? 0 : m_size - m_position; }

    void Seek(std::uint64_t position) {
        if (position > m_size)
            m_failed = true;
        else
            m_position = static_cast<std::size_t>(position);
    }
    void Skip(std::uint64_t count) {
        if (count > Remaining())
            m_failed = true;
        else
            m_position += static_cast<std::size_t>(count);
    }

    template <typename T>
    T Read() {
        T value{};
        if (m_failed || sizeof(T) > m_size - m_position) {
            m_failed = true;
            return value;
        }
        std::memcpy(&value, m_data + m_position, sizeof(T));
        m_position += sizeof(T);
        return value;
    }
    std::uint8_t U8() { return Read<std::uint8_t>(); }
    std::uint16_t U16() { return Read<std::uint16_t>(); }
    std::uint32_t U32() { return Read<std::uint32_t>(); }
    std::uint64_t U64() { return Read<std::uint64_t>(); }

    // An unsigned number of size bytes (1, 2, 4 or 8).
    std::uint64_t Unsigned(unsigned size) {
        switch (size) {
        case 1:
            return U8();
        case 2:
            return U16();
        case 4:
            return U32();
        case 8:
            return U64();
        default:
            m_failed = true;
            return 0;
        }
    }

    std::uint64_t Uleb128() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            std::uint8_t byte = U8();
            if (m_failed)
                return 0;
            if (shift < 64)
                value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return value;
        }
    }

    std::int64_t Sleb128() {
        std::uint64_t value = 0;
        unsigned shift = 0;
        std::uint8_t byte = 0;
        do {
            byte = U8();
            if (m_failed)
                return 0;
            if (shift < 64)
                value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);
        if (shift < 64 && (byte & 0x40) != 0)
            value |= ~std::uint64_t{0} << shift;
        return static_cast<std::int64_t>(value);
    }

    // A NUL-terminated string at the position; null (and failed) when the
    // block ends before the NUL.
    const char* CString() {
        if (m_failed || m_position >= m_size) {
            m_failed = true;
            return nullptr;
        }
        const void* end = std::memchr(m_data + m_position, 0, m_size - m_position);
        if (end == nullptr) {
            m_failed = true;
            return nullptr;
        }
        const char* text = reinterpret_cast<const char*>(m_data + m_position);
        m_position = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - m_data) + 1;
        return text;
    }

    // The NUL-terminated string at offset of this block, or null.
    const char* CStringAt(std::uint64_t offset) const {
        ByteReader reader = *this;
        reader.m_position = 0;
        reader.Seek(offset);
        return reader.CString();
    }

private:
    static ByteReader Failed() {
        ByteReader reader;
        reader.m_failed = true;
        return reader;
    }

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_position = 0;
    bool m_failed = false;
};

}  // namespace quibb
