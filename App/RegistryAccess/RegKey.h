// CRegKey: a settings root opened by path, whose subkeys' DWORD and string
// values are read with defaults and written with the subkeys created as needed.
//
// Owned by one thread at a time: the text GetString returns lives in the
// object's buffer until the next GetString or Close.
#pragma once

#include "RegistryAccess/RegKeyHandle.h"

#include <cstdint>
#include <memory>

class CRegKey {
public:
    CRegKey() = default;
    virtual ~CRegKey();
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    // Opens (creating it when missing) the root path for reading. A path
    // starting with "HKEY_CURRENT_USER\" or "HKEY_LOCAL_MACHINE\" (any case)
    // names its root; any other path lies under HKEY_CURRENT_USER when
    // currentUser is true, else under HKEY_LOCAL_MACHINE. reserved is ignored.
    bool Open(const char* path, bool reserved, bool currentUser);

    // Closes the root and frees the value buffer.
    void Close();

    // The value name of subkey below the root, or def when either is missing
    // or unreadable. Nothing is created.
    std::uint32_t GetDword(const char* subkey, const char* name, std::uint32_t def);

    // The text of the value name of subkey, always NUL-terminated, or def when
    // either is missing or unreadable.
    const char* GetString(const char* subkey, const char* name, const char* def);

    // Store a value in subkey, creating the subkey when needed; false when the
    // subkey cannot be opened or created, the write fails, or text is null.
    bool SetDword(const char* subkey, const char* name, std::uint32_t value);
    bool SetString(const char* subkey, const char* name, const char* text);

private:
    CRegKeyHandle m_key;
    std::unique_ptr<char[]> m_value;
    std::uint32_t m_valueSize = 0;
};
