// The data root, path mapping and file queries.
#include "platform/Paths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

constexpr const char* kDefaultRoot = "/var/lib/tovra";

// Both '\' and '/' split components, so mixed paths such as "a\b/c" work.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Only an ASCII letter followed by ':' counts as a drive: "c:\x" does, while "1:" and ":x" do not.
bool HasDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Empty components are dropped, so repeated, leading and trailing separators vanish. For example,
// "/a//b/" gives {"a","b"}. The loop runs while start <= size so that the last component is kept
// even when no separator follows it.
std::vector<std::string_view> SplitComponents(std::string_view path) {
    std::vector<std::string_view> components;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (end > start)
            components.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// An empty base leaves the path relative. A base ending in '/' (such as "/") gets no second slash.
std::string Join(const std::string& base, std::string_view component) {
    if (base.empty())
        return std::string(component);
    if (base.back() == '/')
        return base + std::string(component);
    return base + "/" + std::string(component);
}

// Appends `components` to `base`, each as stored when it exists in another
// case; from the first that exists neither way on, as written.
std::string Resolve(std::string base, const std::vector<std::string_view>& components, bool trailingSeparator) {
    // Once a component is missing both ways, nothing below it can exist, so from there on no
    // folder is read.
    bool lookUp = true;
    for (std::string_view component : components) {
        // "." and ".." are joined as written, and they do not stop the lookups after them.
        if (lookUp && component != "." && component != "..") {
            // An empty base stands for the working directory when the folder is read.
            const std::string folder = base.empty() ? "." : base;
            if (auto stored = FindEntryIgnoringCase(folder, component)) {
                base = Join(base, *stored);
                continue;
            }
            lookUp = false;
        }
        base = Join(base, component);
    }
    // A trailing separator in the input survives as a single '/', which keeps a folder path marked
    // as one.
    if (trailingSeparator && !base.empty() && base.back() != '/')
        base += '/';
    return base;
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII A–Z fold, and every other byte must match exactly, so names with UTF-8
        // letters compare by case.
        const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string DataRoot() {
    const char* root = std::getenv("TOVRA_ROOT");
    // A variable that is set but empty counts as unset.
    return root && *root ? std::string(root) : std::string(kDefaultRoot);
}

std::string MapWindowsPath(std::string_view path) {
    const bool trailing = !path.empty() && IsSeparator(path.back());
    if (HasDrive(path)) {
        // "C:\dir\f" becomes the components {"C","dir","f"} under the data root. The drive letter
        // itself is then looked up ignoring case, so "c:" can reach a folder stored as "C".
        std::vector<std::string_view> components = SplitComponents(path.substr(2));
        components.insert(components.begin(), path.substr(0, 1));
        return Resolve(DataRoot(), components, trailing);
    }
    // Two leading separators mark a server path. SplitComponents drops the leading ones, so
    // "\\srv\share" gives {"srv","share"} under the data root.
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
        return Resolve(DataRoot(), SplitComponents(path), trailing);
    // A single leading separator is taken from this system's root.
    if (!path.empty() && IsSeparator(path[0]))
        return Resolve("/", SplitComponents(path), trailing);
    return Resolve("", SplitComponents(path), trailing);
}

std::optional<std::string> MapPathInside(std::string_view base, std::string_view path) {
    // A NUL would cut the name short in the C calls later, and a drive would name a place outside
    // base.
    if (path.find('\0') != std::string_view::npos || HasDrive(path))
        return std::nullopt;
    std::vector<std::string_view> kept;
    // Leading separators are dropped here, so "/etc/x" lands at base/etc/x.
    for (std::string_view component : SplitComponents(path)) {
        if (component == ".")
            continue;
        if (component != "..") {
            kept.push_back(component);
            continue;
        }
        // Each ".." cancels the component kept before it. One with nothing left to cancel would
        // leave base, so "a/../../b" is refused while "a/../b" gives base/b.
        if (kept.empty())
            return std::nullopt;
        kept.pop_back();
    }
    const bool trailing = !path.empty() && IsSeparator(path.back());
    return Resolve(std::string(base), kept, trailing);
}

std::optional<std::string> FindEntryIgnoringCase(const std::string& directory, std::string_view name) {
    if (name.empty())
        return std::nullopt;
    // The name as written is tried first, and the folder is scanned only when the case differs.
    if (Exists(Join(directory, name)))
        return std::string(name);
    DIR* folder = ::opendir(directory.c_str());
    if (!folder)
        return std::nullopt;
    std::optional<std::string> found;
    // The first entry that readdir yields wins, and readdir's order is unspecified.
    while (const dirent* entry = ::readdir(folder)) {
        if (EqualIgnoringCase(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

std::string ModulePath(const void* address) {
    if (address) {
        Dl_info info{};
        // dladdr may give a name that is not absolute, and such a name falls back to the program's
        // own path.
        if (::dladdr(address, &info) != 0 && info.dli_fname && info.dli_fname[0] == '/')
            return info.dli_fname;
    }
    std::string buffer(4096, '\0');
    // readlink neither ends the text with a NUL nor reports truncation, so a result that fills the
    // whole buffer may be cut short and is refused.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
        return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

uint32_t WindowsErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
        return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return kErrorAccessDenied;
    case EEXIST:
        return kErrorAlreadyExists;
    case ENOTEMPTY:
        return kErrorDirNotEmpty;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    case EINVAL:
        return kErrorInvalidName;
    }
    return 31;
}

FileInfo QueryFile(const std::string& nativePath) {
    FileInfo result;
    struct stat info;
    if (::stat(nativePath.c_str(), &info) != 0) {
        const int error = errno;
        result.error = WindowsErrorFromErrno(error);
        // Windows tells a missing folder on the way from a missing file.
        if (error == ENOENT) {
            // The parent of "/a/b" is "/a", the parent of "/x" is "/", and a bare name's parent is
            // ".".
            const size_t slash = nativePath.find_last_of('/');
            const std::string parent = slash == std::string::npos ? "." : nativePath.substr(0, slash == 0 ? 1 : slash);
            struct stat parentInfo;
            // A parent that is missing or not a folder turns the error into kErrorPathNotFound (3)
            // rather than kErrorFileNotFound (2).
            if (::stat(parent.c_str(), &parentInfo) != 0 || !S_ISDIR(parentInfo.st_mode))
                result.error = kErrorPathNotFound;
        }
        return result;
    }
    if (S_ISREG(info.st_mode))
        result.kind = FileKind::kRegular;
    else if (S_ISDIR(info.st_mode))
        result.kind = FileKind::kDirectory;
    else if (S_ISCHR(info.st_mode))
        result.kind = FileKind::kCharacter;
    else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
        result.kind = FileKind::kPipe;
    else
        result.kind = FileKind::kOther;
    // Read-only means that no write bit is set for owner, group or others, whoever the caller is.
    result.readOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    result.size = static_cast<uint64_t>(info.st_size);
    return result;
}

}  // namespace platform
