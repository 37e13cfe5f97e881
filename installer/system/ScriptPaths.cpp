// Script paths and their text operations.
#include "installer/system/ScriptPaths.h"

#include "platform/Paths.h"

#include <algorithm>
#include <vector>

namespace ryq {
namespace {

// Both '\\' and '/' count as separators in every function below, so script paths may mix them.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A drive prefix is one ASCII letter at index 0 and ':' at index 1. "C:" alone counts, but "1:"
// and ":x" do not.
bool HasDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The folder of a drive letter under the data root: as stored when it exists
// in either case, else in upper case.
std::string DriveFolder(char letter) {
    const std::string root = platform::DataRoot();
    const std::string name(1, letter);
    // An existing one-letter entry is found without regard to case, so "d:" and "D:" reach the
    // same folder once either exists.
    if (auto stored = platform::FindEntryIgnoringCase(root, name))
        return root + "/" + *stored;
    // With no existing entry, a lower-case letter is raised. For example, 'd' gives root + "/D",
    // which is what the test expects for "d:\\x".
    const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    return root + "/" + std::string(1, upper);
}

}  // namespace

std::optional<std::string> NativePath(std::string_view scriptPath) {
    if (scriptPath.empty())
        return std::nullopt;
    // Two leading separators, as in "\\\\server\\share", mark a network path, which has no folder
    // under the data root and is refused.
    if (scriptPath.size() >= 2 && IsSeparator(scriptPath[0]) && IsSeparator(scriptPath[1]))
        return std::nullopt;
    // For "d:\\x", only the text after the drive ("\\x") is mapped, inside the folder for 'd'.
    if (HasDrive(scriptPath))
        return platform::MapPathInside(DriveFolder(scriptPath[0]), scriptPath.substr(2));
    // Both rooted ("\\Tovra") and relative ("dir\\file") paths are placed on drive C, with their
    // whole text mapped inside its folder.
    return platform::MapPathInside(DriveFolder('C'), scriptPath);
}

std::string ScriptPath(const std::string& nativePath) {
    const std::string root = platform::DataRoot() + "/";
    // Only paths that begin with the data root and a '/' are translated. Anything else, such as
    // "/usr/bin/ryq", comes back unchanged.
    if (nativePath.compare(0, root.size(), root) != 0)
        return nativePath;
    const std::string_view rest = std::string_view(nativePath).substr(root.size());
    // The first folder under the root must be a single letter, either alone or followed by '/'. So
    // root + "/CD/x" or root + "/1/x" stays native.
    const bool isDriveFolder = !rest.empty() && HasDrive(std::string(1, rest[0]) + ":") &&
                               (rest.size() == 1 || rest[1] == '/');
    if (!isDriveFolder)
        return nativePath;
    // For rest "C/Tovra/setup.exe", this gives "C:\\" then "Tovra\\setup.exe", making
    // "C:\\Tovra\\setup.exe". A rest of just "C" gives "C:\\". The letter keeps its stored case.
    std::string path = std::string(1, rest[0]) + ":\\";
    for (char c : rest.substr(std::min<std::size_t>(2, rest.size())))
        path += c == '/' ? '\\' : c;
    return path;
}

PathParts SplitPath(std::string_view path) {
    PathParts parts;
    std::size_t position = 0;
    if (HasDrive(path)) {
        parts.drive = std::string(path.substr(0, 2));
        position = 2;
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // Server and share, up to and including the separator after the share.
        std::size_t end = 2;
        // Counts two separators after the leading pair, one ending the server and one ending the
        // share. For "\\\\srv\\share\\d\\f.txt", the drive is "\\\\srv\\share\\". With fewer
        // separators, the drive takes the whole path.
        for (int separators = 0; end < path.size() && separators < 2; ++end) {
            if (IsSeparator(path[end]))
                ++separators;
        }
        parts.drive = std::string(path.substr(0, end));
        position = end;
    }
    const std::string_view rest = path.substr(position);
    const std::size_t lastSeparator = rest.find_last_of("\\/");
    std::string_view file = rest;
    if (lastSeparator != std::string_view::npos) {
        parts.directory = std::string(rest.substr(0, lastSeparator + 1));
        file = rest.substr(lastSeparator + 1);
    }
    // The dot is sought only in the file part, so a dot in a directory is ignored. "a.tar.gz"
    // gives name "a.tar" and extension ".gz", and ".profile" gives an empty name.
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) {
        parts.name = std::string(file);
    } else {
        parts.name = std::string(file.substr(0, dot));
        parts.extension = std::string(file.substr(dot));
    }
    return parts;
}

std::string MakePath(const PathParts& parts) {
    std::string path = parts.drive;
    // A one-character drive is taken as a bare letter, so "C" becomes "C:". Longer drives such as
    // "C:" are copied as they are.
    if (parts.drive.size() == 1)
        path += ':';
    path += parts.directory;
    if (!parts.directory.empty() && !IsSeparator(parts.directory.back()))
        path += '\\';
    path += parts.name;
    // An extension "txt" gets its dot ("name.txt"), while ".txt" is used as it stands.
    if (!parts.extension.empty() && parts.extension.front() != '.')
        path += '.';
    path += parts.extension;
    return path;
}

std::string JoinPath(std::string_view path, std::string_view name) {
    std::string joined(path);
    // Only one leading '\\' is dropped, and a leading '/' is kept.
    if (!name.empty() && name.front() == '\\')
        name.remove_prefix(1);
    // ("C:", "x") gives "C:\\x", while ("", "x") gives "x".
    if (!joined.empty() && joined.back() != '\\')
        joined += '\\';
    joined.append(name);
    return joined;
}

std::string FullPathName(std::string_view path) {
    // Paths with no drive, whether rooted or relative, are taken on C:.
    std::string drive = "C:";
    if (HasDrive(path)) {
        drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // "<=" lets the last component after the final separator be visited. Setting start to end + 1
    // then passes the size and ends the loop.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::string_view component = path.substr(start, end - start);
        // ".." at the root is dropped, so "C:\\..\\x" gives "C:\\x".
        if (component == "..") {
            if (!components.empty())
                components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    // For example, "a\\.\\b\\..\\c\\" keeps a and c and gives "C:\\a\\c", then the trailing '\\'
    // below.
    std::string full = drive + "\\";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            full += '\\';
        full.append(components[i]);
    }
    // A trailing separator is kept only after a component, so "\\" gives "C:\\" rather than
    // "C:\\\\".
    if (!path.empty() && IsSeparator(path.back()) && !components.empty())
        full += '\\';
    return full;
}

}  // namespace ryq
