// Rules for registry key paths and value names: splitting, length limits and case folding.
#include "platform/RegistryNames.h"

#include <cstring>

namespace platform::registry_detail {

std::string FoldName(std::string_view name) {
    std::string fold(name);
    FoldNameInPlace(&fold);
    return fold;
}

// Only the bytes a to z change, so "Soft_x\xC3" becomes "SOFT_X\xC3"; multi-byte UTF-8 sequences
// and all other bytes keep their values.
void FoldNameInPlace(std::string* name) {
    for (char& c : *name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
}

bool SplitKeyPath(const char* path, std::vector<std::string_view>* components) {
    components->clear();
    if (path == nullptr || *path == '\0')
        return true;
    std::string_view rest(path);
    // Only a path longer than one byte loses its trailing backslash: "A\B\" splits into A and B,
    // while "\" alone keeps its backslash and fails on its empty first component.
    if (rest.size() > 1 && rest.back() == '\\')
        rest.remove_suffix(1);
    while (true) {
        const std::size_t separator = rest.find('\\');
        // With no separator left, substr takes the whole remainder as the last component.
        const std::string_view component = rest.substr(0, separator);
        if (component.empty() || component.size() > kMaxKeyNameLength)
            return false;
        components->push_back(component);
        if (separator == std::string_view::npos)
            return true;
        rest.remove_prefix(separator + 1);
    }
}

bool CheckValueName(const char* name, std::string_view* result) {
    *result = name == nullptr ? std::string_view() : std::string_view(name);
    return result->size() <= kMaxValueNameLength;
}

}  // namespace platform::registry_detail
