// Full key paths as regtool's user writes them.
#include "tools/regtool/KeyPath.h"

#include <strings.h>

namespace regtool {

namespace {

struct RootName {
    const char* shortName;
    const char* longName;
    platform::HKEY root;
};

constexpr RootName kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", platform::HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", platform::HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", platform::HKEY_CLASSES_ROOT},
};

// Compares all of left with right, ignoring ASCII case. Checking the length first keeps a prefix
// such as "HK" from matching "HKLM".
bool SameNoCase(std::string_view left, const char* right) {
    return left.size() == std::char_traits<char>::length(right) && strncasecmp(left.data(), right, left.size()) == 0;
}

}  // namespace

// A root not found in kRoots leaves the name empty. Example: HKCU with subkey Software\X gives
// HKEY_CURRENT_USER\Software\X.
std::string KeyPath::FullName() const {
    std::string name;
    for (const RootName& entry : kRoots) {
        if (entry.root == root)
            name = entry.longName;
    }
    if (!subkey.empty())
        name += "\\" + subkey;
    return name;
}

// A backslash goes only between parts: starting from a root, Child("A") then Child("B") gives the
// subkey A\B.
KeyPath KeyPath::Child(std::string_view name) const {
    KeyPath child = *this;
    if (!child.subkey.empty())
        child.subkey += '\\';
    child.subkey += name;
    return child;
}

std::optional<KeyPath> ParseKeyPath(std::string_view text) {
    // The root name is everything before the first backslash. "hkcu" alone gives an empty subkey,
    // and the text after the first backslash is kept as written.
    const std::size_t separator = text.find('\\');
    const std::string_view rootName = text.substr(0, separator);
    for (const RootName& entry : kRoots) {
        if (!SameNoCase(rootName, entry.shortName) && !SameNoCase(rootName, entry.longName))
            continue;
        KeyPath path;
        path.root = entry.root;
        if (separator != std::string_view::npos)
            path.subkey = std::string(text.substr(separator + 1));
        return path;
    }
    return std::nullopt;
}

}  // namespace regtool
