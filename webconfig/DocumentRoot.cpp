// Resolving requested names inside the document root.
#include "webconfig/DocumentRoot.h"

#include "platform/Paths.h"

#include <filesystem>
#include <system_error>

namespace webconfig {
namespace {

constexpr char kIndexName[] = "index.html";

struct Extension {
    const char* text;
    ContentType type;
};

// The empty entry makes a name with no dot, or ending in a dot such as "page.", a template;
// matching ignores case, so "LOGO.PNG" is served as image/png.
constexpr Extension kExtensions[] = {
    {"", {FileKind::kTemplate, "text/html"}},     {"htm", {FileKind::kTemplate, "text/html"}},
    {"html", {FileKind::kTemplate, "text/html"}}, {"txt", {FileKind::kPlain, "text/plain"}},
    {"jpg", {FileKind::kPlain, "image/jpeg"}},    {"jpeg", {FileKind::kPlain, "image/jpeg"}},
    {"gif", {FileKind::kPlain, "image/gif"}},     {"png", {FileKind::kPlain, "image/png"}},
    {"htcl", {FileKind::kHidden, nullptr}},
};

bool HasControlCharacter(std::string_view name) {
    for (const char c : name) {
        // The cast lets bytes 0x80 and above pass as ordinary characters, and NUL falls under the
        // 0x20 test.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// The real path of an existing file, links resolved; empty when there is none.
std::string RealPath(const std::string& path) {
    std::error_code error;
    // canonical needs the path to exist, so a missing file or folder gives the empty result.
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? std::string() : resolved.string();
}

bool IsInside(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return true;
    // The '/' after the prefix keeps "/srv/www2/a" from counting as inside "/srv/www"; a path
    // equal to the folder itself is not inside.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

std::string_view ExtensionOf(std::string_view name) {
    // Only the last component is searched: "img.v2/logo" gives no extension, "a.tar.gz" gives "gz"
    // and ".htcl" gives "htcl".
    const size_t separator = name.find_last_of("/\\");
    const std::string_view last = separator == std::string_view::npos ? name : name.substr(separator + 1);
    const size_t dot = last.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1);
}

ContentType ContentTypeOf(std::string_view name) {
    const std::string_view extension = ExtensionOf(name);
    for (const Extension& known : kExtensions) {
        if (platform::EqualIgnoringCase(extension, known.text))
            return known.type;
    }
    // Any extension not in the table is served as plain bytes.
    return {FileKind::kPlain, "application/octet-stream"};
}

DocumentRoot::DocumentRoot(std::string folder) : m_folder(std::move(folder)) {}

std::optional<std::string> DocumentRoot::CleanName(std::string_view requested) {
    std::string name(requested);
    // Backslashes are turned into slashes first, so leading backslashes are stripped along with
    // leading slashes.
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    const size_t start = name.find_first_not_of('/');
    name.erase(0, start == std::string::npos ? name.size() : start);
    if (name.empty())
        name = kIndexName;
    // The checks run after the index default is put in, and ".." is refused anywhere in the name,
    // "a..b" included.
    if (name.size() > kMaxRequestedName || HasControlCharacter(name) || name.find("..") != std::string::npos ||
        name.front() == '.')
        return std::nullopt;
    return name;
}

std::optional<std::string> DocumentRoot::Resolve(std::string_view requested) const {
    const std::optional<std::string> name = CleanName(requested);
    if (!name)
        return std::nullopt;
    const std::optional<std::string> mapped = platform::MapPathInside(m_folder, *name);
    if (!mapped)
        return std::nullopt;
    const std::string file = RealPath(*mapped);
    // The root is resolved on every call, so while it does not exist every name is refused.
    const std::string root = RealPath(m_folder);
    // Comparing both paths after links are resolved refuses a link inside the root that leads
    // outside it, and only regular files pass, so a folder's name is refused.
    if (file.empty() || root.empty() || !IsInside(file, root) ||
        platform::QueryFile(file).kind != platform::FileKind::kRegular)
        return std::nullopt;
    return file;
}

}  // namespace webconfig
