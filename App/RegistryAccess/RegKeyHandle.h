// CRegKeyHandle: one registry key handle and the single registry calls made
// through it, each remembering its result.
//
// Owned by one thread at a time; not copied. A handle that wraps a predefined
// root, or a key it did not open, never closes it.
#pragma once

#include "platform/Registry.h"

#include <cstdint>

class CRegKeyHandle {
public:
    // Wraps key without owning it.
    CRegKeyHandle(platform::HKEY key = 0) : m_key(key) {}
    ~CRegKeyHandle() { Close(); }
    CRegKeyHandle(const CRegKeyHandle&) = delete;
    CRegKeyHandle& operator=(const CRegKeyHandle&) = delete;

    // Opens subkey below parent's key with the access mask. The key held
    // before is closed; on failure the handle holds none.
    [[nodiscard]] std::uint32_t Open(const CRegKeyHandle& parent, const char* subkey, std::uint32_t access);

    // Opens subkey below parent's key, creating every missing key on the way,
    // whatever rights parent's own handle has. *created (when given) tells
    // whether the key was new. The key held before is closed.
    [[nodiscard]] std::uint32_t OpenOrCreate(const CRegKeyHandle& parent, const char* subkey, std::uint32_t access,
                                             bool* created);

    // Closes an owned key; a key that is none, not owned or a predefined root
    // is left alone and 0 returned.
    std::uint32_t Close();

    // Reads up to 4 bytes of a value of any type; a shorter value gives its
    // bytes zero-filled, a longer one fails.
    [[nodiscard]] std::uint32_t QueryDword(const char* name, std::uint32_t* value);

    // Reads a value into data (null: only *size) with *size as the buffer size
    // in and the data size out; *type, when given, receives the value's type.
    [[nodiscard]] std::uint32_t QueryValue(const char* name, std::uint8_t* data, std::uint32_t* size,
                                           std::uint32_t* type);

    // QueryDword and QueryValue on subkey below this handle's key, as if it
    // were opened for reading first, in one step; results as those of the open
    // and then of the query.
    [[nodiscard]] std::uint32_t QueryDwordBelow(const char* subkey, const char* name, std::uint32_t* value);
    [[nodiscard]] std::uint32_t QueryValueBelow(const char* subkey, const char* name, std::uint8_t* data,
                                                std::uint32_t* size, std::uint32_t* type);

    [[nodiscard]] std::uint32_t SetDword(const char* name, std::uint32_t value);

    // Stores text as REG_SZ with its NUL.
    [[nodiscard]] std::uint32_t SetString(const char* name, const char* text);

    platform::HKEY GetKey() const { return m_key; }
    // The result of the last registry call made through this handle (0 = success).
    std::uint32_t GetLastError() const { return m_lastError; }

private:
    // Replaces the held key by an owned one (0 for none).
    void Adopt(platform::HKEY key);
    std::uint32_t Remember(std::uint32_t result) {
        m_lastError = result;
        return result;
    }

    std::uint32_t m_lastError = 0;
    platform::HKEY m_key = 0;
    std::uint8_t m_owned = 0;
};
