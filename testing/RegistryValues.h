// Registry values written and read straight through the platform registry, for tests that seed
// settings or check what the code under test stored. Keys are paths below HKEY_LOCAL_MACHINE.
#pragma once

#include "platform/Registry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Stores the bytes as a value of the type, making the key; a test failure when it cannot.
void SetRegRaw(const std::string& path, const char* name, std::uint32_t type, const std::vector<std::uint8_t>& data);
// A REG_DWORD, least significant byte first.
void SetRegNumber(const std::string& path, const char* name, std::uint32_t value);
// A REG_SZ with its terminating zero.
void SetRegText(const std::string& path, const char* name, const std::string& text);

// The stored value; empty (no data) when the key or the value is missing.
platform::RegValue StoredRegValue(const std::string& path, const char* name);
// The stored value's bytes up to the first zero.
std::string StoredRegText(const std::string& path, const char* name);

}  // namespace testing_support
