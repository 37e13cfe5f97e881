// Registry values written and read straight through the platform registry.
#include "testing/RegistryValues.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace testing_support {

// ASSERT_EQ ends this void function at its first failure, so the value is written only once the
// key below HKEY_LOCAL_MACHINE has been opened or made; the value's name is added to the failure
// message.
void SetRegRaw(const std::string& path, const char* name, std::uint32_t type, const std::vector<std::uint8_t>& data) {
    platform::HKEY key = 0;
    ASSERT_EQ(platform::kRegSuccess, platform::CreateRegKey(platform::HKEY_LOCAL_MACHINE, path.c_str(),
                                                            platform::KEY_ALL_ACCESS, &key, nullptr));
    ASSERT_EQ(platform::kRegSuccess,
              platform::SetRegValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())))
        << name;
    platform::CloseRegKey(key);
}

void SetRegNumber(const std::string& path, const char* name, std::uint32_t value) {
    // Splits the number least significant byte first, so 0x12345678 is stored as the bytes 78 56
    // 34 12.
    SetRegRaw(path, name, platform::REG_DWORD,
              {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

void SetRegText(const std::string& path, const char* name, const std::string& text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    // The stored REG_SZ carries its terminating zero, so "abc" is written as four bytes with the
    // last one zero.
    data.push_back(0);
    SetRegRaw(path, name, platform::REG_SZ, data);
}

platform::RegValue StoredRegValue(const std::string& path, const char* name) {
    platform::HKEY key = 0;
    platform::RegValue value;
    if (platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ, &key) ==
        platform::kRegSuccess) {
        // The read's status is discarded: a missing key skips the read, and a failed read returns
        // whatever ReadRegValue left in value.
        static_cast<void>(platform::ReadRegValue(key, name, &value));
        platform::CloseRegKey(key);
    }
    return value;
}

std::string StoredRegText(const std::string& path, const char* name) {
    const platform::RegValue value = StoredRegValue(path, name);
    // Takes the bytes up to the first zero, so the stored terminator and anything after it are
    // dropped; data without a zero is taken whole, and empty data gives an empty string.
    return std::string(value.data.begin(), std::find(value.data.begin(), value.data.end(), 0));
}

}  // namespace testing_support
