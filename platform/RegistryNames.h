// Rules for registry key paths and value names: splitting, length limits and case folding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry_detail {

// Longest key name component and value name the registry accepts, in bytes.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;

// The case-insensitive form of a name: ASCII letters folded to upper case,
// every other byte unchanged. Two names are the same name when their folds are equal.
std::string FoldName(std::string_view name);
void FoldNameInPlace(std::string* name);

// Splits a subkey path at its backslashes. A null or empty path has no
// components; one trailing backslash is ignored. False for an empty component
// elsewhere or a component longer than kMaxKeyNameLength. Every other byte,
// "..", "/" and control characters included, is part of a name.
[[nodiscard]] bool SplitKeyPath(const char* path, std::vector<std::string_view>* components);

// A value name as stored: null means the unnamed default value (""). False
// when the name is longer than kMaxValueNameLength.
[[nodiscard]] bool CheckValueName(const char* name, std::string_view* result);

}  // namespace platform::registry_detail
