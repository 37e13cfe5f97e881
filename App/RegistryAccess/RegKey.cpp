// CRegKey: a settings root opened by path, whose subkeys' DWORD and string
// values are read with defaults and written with the subkeys created as needed.
#include "RegistryAccess/RegKey.h"

#include <strings.h>

#include <cstring>

namespace {

constexpr char kCurrentUserPrefix[] = "HKEY_CURRENT_USER\\";
constexpr char kLocalMachinePrefix[] = "HKEY_LOCAL_MACHINE\\";

bool StartsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

CRegKey::~CRegKey() { Close(); }

bool CRegKey::Open(const char* path, bool /*reserved*/, bool currentUser) {
    Close();
    if (path == nullptr)
        return false;
    platform::HKEY root = currentUser ? platform::HKEY_CURRENT_USER : platform::HKEY_LOCAL_MACHINE;
    if (StartsWithNoCase(path, kCurrentUserPrefix)) {
        root = platform::HKEY_CURRENT_USER;
        path += std::strlen(kCurrentUserPrefix);
    } else if (StartsWithNoCase(path, kLocalMachinePrefix)) {
        root = platform::HKEY_LOCAL_MACHINE;
        path += std::strlen(kLocalMachinePrefix);
    }
    const CRegKeyHandle rootKey(root);
    return m_key.OpenOrCreate(rootKey, path, platform::KEY_READ, nullptr) == platform::kRegSuccess;
}

void CRegKey::Close() {
    m_key.Close();
    m_value.reset();
    m_valueSize = 0;
}

// Each read opens its subkey and reads the value in one registry call.
std::uint32_t CRegKey::GetDword(const char* subkey, const char* name, std::uint32_t def) {
    std::uint32_t value = 0;
    return m_key.QueryDwordBelow(subkey, name, &value) == platform::kRegSuccess ? value : def;
}

const char* CRegKey::GetString(const char* subkey, const char* name, const char* def) {
    // The text is read straight into the buffer kept from earlier reads; only
    // a text that does not fit there is read a second time. One byte is kept
    // back for the NUL that ends the text in every case.
    std::uint32_t size = m_valueSize > 0 ? m_valueSize - 1 : 0;
    std::uint8_t* buffer = m_valueSize > 0 ? reinterpret_cast<std::uint8_t*>(m_value.get()) : nullptr;
    std::uint32_t result = m_key.QueryValueBelow(subkey, name, buffer, &size, nullptr);
    if (result == platform::kRegMoreData || (result == platform::kRegSuccess && m_valueSize == 0)) {
        const std::uint32_t needed = size + 1;
        m_value.reset();
        m_valueSize = 0;
        m_value = std::make_unique<char[]>(needed);
        m_valueSize = needed;
        size = m_valueSize - 1;
        result = m_key.QueryValueBelow(subkey, name, reinterpret_cast<std::uint8_t*>(m_value.get()), &size, nullptr);
    }
    if (result != platform::kRegSuccess)
        return def;
    m_value[size] = '\0';
    return m_value.get();
}

bool CRegKey::SetDword(const char* subkey, const char* name, std::uint32_t value) {
    CRegKeyHandle key;
    if (key.OpenOrCreate(m_key, subkey, platform::KEY_WRITE, nullptr) != platform::kRegSuccess)
        return false;
    return key.SetDword(name, value) == platform::kRegSuccess;
}

bool CRegKey::SetString(const char* subkey, const char* name, const char* text) {
    if (text == nullptr)
        return false;
    CRegKeyHandle key;
    if (key.OpenOrCreate(m_key, subkey, platform::KEY_WRITE, nullptr) != platform::kRegSuccess)
        return false;
    return key.SetString(name, text) == platform::kRegSuccess;
}
