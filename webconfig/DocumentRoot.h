// The folder the pages are served from, and the checks that keep a requested
// name inside it.
//
// A requested name has its backslashes turned into slashes and its leading
// slashes removed; an empty name is "index.html". It is refused (served as
// missing) when it holds a NUL or another control character, holds "..",
// begins with '.', is longer than 260 characters, or names, after symbolic
// links are resolved, a file outside the root. A name is never shortened,
// since a shorter name could change its extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webconfig {

inline constexpr size_t kMaxRequestedName = 260;

// How a file is served, by its extension.
enum class FileKind { kTemplate, kPlain, kHidden };

struct ContentType {
    FileKind kind = FileKind::kHidden;
    const char* type = nullptr;  // the Content-type text; null for hidden files
};

// The extension of the last component of a name ('/' or '\\' separate
// components), without its dot; empty when it has none.
std::string_view ExtensionOf(std::string_view name);

// The content type of a file name by its extension, without regard to case:
// none, ".htm" and ".html" are templates, ".htcl" is never served.
ContentType ContentTypeOf(std::string_view name);

class DocumentRoot {
public:
    // `folder` is a path of this system; it need not exist yet.
    explicit DocumentRoot(std::string folder);

    const std::string& Folder() const { return m_folder; }

    // The name as the server uses it (slashes, no leading slashes, the index
    // for an empty name), or nothing when it is refused by the rules above.
    static std::optional<std::string> CleanName(std::string_view requested);

    // The path of this system of an existing regular file that `requested`
    // names inside the root, or nothing.
    std::optional<std::string> Resolve(std::string_view requested) const;

private:
    std::string m_folder;
};

}  // namespace webconfig
