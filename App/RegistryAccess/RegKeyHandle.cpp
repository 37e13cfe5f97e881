// CRegKeyHandle: one registry key handle and the single registry calls made
// through it, each remembering its result.
#include "RegistryAccess/RegKeyHandle.h"

#include <cstring>

namespace {

// Every handle value from HKEY_CLASSES_ROOT to HKEY_CURRENT_CONFIG, inclusive, is taken as a
// predefined root that Close must not release.
bool IsPredefinedRoot(platform::HKEY key) {
    return key >= platform::HKEY_CLASSES_ROOT && key <= platform::HKEY_CURRENT_CONFIG;
}

// Gives the little-endian DWORD of a successful read of up to 4 bytes, and the read's result.
std::uint32_t DwordFrom(std::uint32_t result, const std::uint8_t (&bytes)[4], std::uint32_t* value) {
    // On failure *value is left as it was. On success the zero-filled buffer makes a 2-byte value
    // 34 12 (hex) read as 0x1234.
    if (result == platform::kRegSuccess)
        *value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                 static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return result;
}

}  // namespace

void CRegKeyHandle::Adopt(platform::HKEY key) {
    // The previous key is released first. Ownership is set even for 0, which Close then ignores.
    Close();
    m_key = key;
    m_owned = 1;
}

std::uint32_t CRegKeyHandle::Open(const CRegKeyHandle& parent, const char* subkey, std::uint32_t access) {
    platform::HKEY key = 0;
    const std::uint32_t result = platform::OpenRegKey(parent.m_key, subkey, access, &key);
    // The open's output is adopted as is, so a failed open leaves the handle holding none and the
    // previous key closed.
    Adopt(key);
    return Remember(result);
}

std::uint32_t CRegKeyHandle::OpenOrCreate(const CRegKeyHandle& parent, const char* subkey, std::uint32_t access,
                                          bool* created) {
    platform::HKEY reopened = 0;
    // Reopening the parent with KEY_CREATE_SUB_KEY lets subkeys be created even when the parent
    // was opened only for reading, as CRegKey opens its root.
    const std::uint32_t opened = platform::OpenRegKey(parent.m_key, nullptr, platform::KEY_CREATE_SUB_KEY, &reopened);
    if (opened != platform::kRegSuccess) {
        Adopt(0);
        return Remember(opened);
    }
    platform::HKEY key = 0;
    std::uint32_t disposition = 0;
    const std::uint32_t result = platform::CreateRegKey(reopened, subkey, access, &key, &disposition);
    // The temporary reopened handle is closed whatever the create returned, before the new key is
    // adopted.
    platform::CloseRegKey(reopened);
    // *created is left untouched when the create fails.
    if (result == platform::kRegSuccess && created != nullptr)
        *created = disposition == platform::REG_CREATED_NEW_KEY;
    Adopt(key);
    return Remember(result);
}

std::uint32_t CRegKeyHandle::Close() {
    // When there is nothing to close, m_lastError keeps the result of the previous call.
    if (m_key == 0 || m_owned == 0 || IsPredefinedRoot(m_key))
        return 0;
    const std::uint32_t result = platform::CloseRegKey(m_key);
    // The handle is cleared even when the close fails, so a key is never closed twice.
    m_key = 0;
    m_owned = 0;
    return Remember(result);
}

std::uint32_t CRegKeyHandle::QueryDword(const char* name, std::uint32_t* value) {
    std::uint8_t bytes[4] = {};
    // With a 4-byte buffer, a longer value fails in the query.
    std::uint32_t size = sizeof bytes;
    return Remember(DwordFrom(platform::QueryRegValue(m_key, name, nullptr, bytes, &size), bytes, value));
}

std::uint32_t CRegKeyHandle::QueryDwordBelow(const char* subkey, const char* name, std::uint32_t* value) {
    std::uint8_t bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    return Remember(DwordFrom(platform::QueryRegSubkeyValue(m_key, subkey, name, nullptr, bytes, &size), bytes, value));
}

std::uint32_t CRegKeyHandle::QueryValueBelow(const char* subkey, const char* name, std::uint8_t* data,
                                             std::uint32_t* size, std::uint32_t* type) {
    std::uint32_t stored = 0;
    // *type is written only on success, so a caller's earlier type survives a failed read.
    const std::uint32_t result = platform::QueryRegSubkeyValue(m_key, subkey, name, &stored, data, size);
    if (result == platform::kRegSuccess && type != nullptr)
        *type = stored;
    return Remember(result);
}

std::uint32_t CRegKeyHandle::QueryValue(const char* name, std::uint8_t* data, std::uint32_t* size,
                                        std::uint32_t* type) {
    std::uint32_t stored = 0;
    const std::uint32_t result = platform::QueryRegValue(m_key, name, &stored, data, size);
    if (result == platform::kRegSuccess && type != nullptr)
        *type = stored;
    return Remember(result);
}

std::uint32_t CRegKeyHandle::SetDword(const char* name, std::uint32_t value) {
    // A DWORD value is stored least significant byte first.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return Remember(platform::SetRegValue(m_key, name, platform::REG_DWORD, bytes, sizeof bytes));
}

std::uint32_t CRegKeyHandle::SetString(const char* name, const char* text) {
    if (text == nullptr)
        return Remember(platform::kRegInvalidParameter);
    // The length counts the NUL, so "abc" is stored as 4 bytes. A text over kMaxRegValueSize fails
    // before any registry call is made.
    const std::size_t length = std::strlen(text) + 1;
    if (length > platform::kMaxRegValueSize)
        return Remember(platform::kRegInvalidParameter);
    return Remember(platform::SetRegValue(m_key, name, platform::REG_SZ, reinterpret_cast<const std::uint8_t*>(text),
                                          static_cast<std::uint32_t>(length)));
}
