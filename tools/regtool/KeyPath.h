// Full key paths as regtool's user writes them: a root name (HKLM,
// HKEY_LOCAL_MACHINE, HKCU, HKEY_CURRENT_USER, HKCR or HKEY_CLASSES_ROOT, in
// any case) followed by a backslash and the subkey path, or the root alone.
#pragma once

#include "platform/Registry.h"

#include <optional>
#include <string>
#include <string_view>

namespace regtool {

struct KeyPath {
    platform::HKEY root = 0;
    std::string subkey;  // empty for the root itself

    // The path with the root's long name, as exports and listings show it.
    std::string FullName() const;
    // The path of the subkey name below this key.
    KeyPath Child(std::string_view name) const;
};

// None when text does not start with a known root name.
std::optional<KeyPath> ParseKeyPath(std::string_view text);

}  // namespace regtool
