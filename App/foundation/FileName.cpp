// CFileName: path parts, path changes and file queries.
#include "foundation/FileName.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/Paths.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A path of this system ("/...") keeps its own separator.
char SeparatorFor(const std::string& path) { return !path.empty() && path[0] == '/' ? '/' : '\\'; }

// Folds only ASCII capitals; every other byte is compared as it stands.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Walks both strings until either ends; they are equal only when both end together, so "tx" does
// not match "txt".
bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (FoldCase(*a) != FoldCase(*b))
            return false;
    }
    return *a == *b;
}

// SplitPath fills these and MakePath joins them again; for example, "C:\a\b.txt" splits into "C:",
// "\a\", "b" and ".txt".
struct PathParts {
    std::string drive;      // "C:" or empty
    std::string directory;  // up to and including the last separator
    std::string name;
    std::string extension;  // from the last dot of the file name, with the dot
};

// A colon as the second character counts as a drive, whatever the first character is. The
// directory ends after the last separator of either kind. The extension starts at the last dot of
// the file part only, so "a.b\c" has no extension and "x.tar.gz" gives the name "x.tar" and the
// extension ".gz".
PathParts SplitPath(const std::string& path) {
    PathParts parts;
    size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        start = 2;
    }
    size_t fileStart = start;
    for (size_t i = start; i < path.size(); ++i) {
        if (IsSeparator(path[i]))
            fileStart = i + 1;
    }
    parts.directory = path.substr(start, fileStart - start);
    const std::string file = path.substr(fileStart);
    // A dot that starts the file part makes all of it the extension: ".profile" has an empty name.
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) {
        parts.name = file;
        return parts;
    }
    parts.name = file.substr(0, dot);
    parts.extension = file.substr(dot);
    return parts;
}

// Adds a separator only when the directory lacks a trailing one, and a dot only when the extension
// lacks one. For example, the directory "\a", the name "b" and the extension "txt" with '\' give
// "\a\b.txt".
std::string MakePath(const PathParts& parts, char separator) {
    std::string path;
    if (!parts.drive.empty()) {
        path += parts.drive[0];
        path += ':';
    }
    path += parts.directory;
    if (!parts.directory.empty() && !IsSeparator(parts.directory.back()))
        path += separator;
    path += parts.name;
    if (!parts.extension.empty()) {
        if (parts.extension[0] != '.')
            path += '.';
        path += parts.extension;
    }
    return path;
}

// The error code overload does not throw; on failure current_path returns an empty path, so the
// result is an empty string.
std::string CurrentDirectory() {
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

}  // namespace

// Assign refuses a current directory longer than kMaxPath, and the zeroed buffer then leaves the
// name empty.
CFileName::CFileName() { Assign(CurrentDirectory()); }

// A null text leaves the path empty. For "abcdef", a count of 3 keeps "abc", while a count of 0 or
// 10 keeps all six characters.
CFileName::CFileName(const char* text, int32_t count) {
    if (!text)
        return;
    size_t length = std::strlen(text);
    if (count >= 1 && static_cast<size_t>(count) < length)
        length = static_cast<size_t>(count);
    // Cut here without failing, unlike Assign, which refuses a text that is too long.
    if (length > kMaxPath)
        length = kMaxPath;
    std::memcpy(m_path, text, length);
    m_path[length] = '\0';
}

// Built from "" so that the current directory is not looked up first; a module path over kMaxPath
// leaves the result empty.
CFileName CFileName::FromModule(const void* address) {
    CFileName result("");
    result.Assign(platform::ModulePath(address));
    return result;
}

// For example, "D:\x\a.log" is taken whole; "a.log" with the directory "D:\x" becomes "D:\x\a.log"
// through SetDirectory; "a.log" alone becomes the current directory + "/a.log".
void CFileName::Set(const char* text, const char* directory) {
    const std::string given = text ? text : "";
    const PathParts parts = SplitPath(given);
    if (!parts.directory.empty()) {
        Assign(given);
        return;
    }
    if (directory) {
        // SetDirectory runs only when the bare name fit; if SetDirectory fails, the bare name
        // stays.
        if (Assign(given))
            SetDirectory(directory);
        return;
    }
    const std::string current = CurrentDirectory();
    if (given.empty()) {
        Assign(current);
        return;
    }
    // Joined with '/', the separator of the directory the system reports.
    Assign(current + "/" + given);
}

size_t CFileName::Length() const { return std::strlen(m_path); }

// No separator is added; when the sum exceeds kMaxPath the path stays as it was.
bool CFileName::Append(const char* text) { return Assign(std::string(m_path) + (text ? text : "")); }

bool CFileName::Append(char c) { return Assign(std::string(m_path) + c); }

// The separator follows the path's own style: '/' when the path starts with '/', else '\'. For
// example, "D:\a" with "b" gives "D:\a\b".
bool CFileName::AppendComponent(const char* text) {
    std::string path = m_path;
    if (!path.empty() && !IsSeparator(path.back()))
        path += SeparatorFor(path);
    return Assign(path + (text ? text : ""));
}

// Only one separator is removed, so a path ending in two keeps one.
void CFileName::StripTrailingBackslash() {
    const size_t length = Length();
    if (length > 0 && IsSeparator(m_path[length - 1]))
        m_path[length - 1] = '\0';
}

// Works on a copy; when the sum does not fit, the result equals `path`.
CFileName operator+(const CFileName& path, const char* text) {
    CFileName result(path);
    result.Append(text);
    return result;
}

// Anything not starting with two separators gives its drive or an empty root. For "\\srv\share\x"
// the server scan stops at index 5 and the share scan at index 11, giving "\\srv\share"; "\\srv"
// alone has no separator after the server and gives an empty root.
CFileName CFileName::GetRoot() const {
    const std::string path = m_path;
    if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1]))
        return CFileName(SplitPath(path).drive.c_str());
    size_t server = 2;
    while (server < path.size() && !IsSeparator(path[server]))
        ++server;
    if (server >= path.size())
        return CFileName("");
    size_t share = server + 1;
    while (share < path.size() && !IsSeparator(path[share]))
        ++share;
    return CFileName(path.substr(0, share).c_str());
}

CFileName CFileName::GetDirectory() const { return CFileName(SplitPath(m_path).directory.c_str()); }

CFileName CFileName::GetName() const { return CFileName(SplitPath(m_path).name.c_str()); }

CFileName CFileName::GetExtension() const { return CFileName(SplitPath(m_path).extension.c_str()); }

CFileName CFileName::GetNameAndExtension() const {
    const PathParts parts = SplitPath(m_path);
    return CFileName((parts.name + parts.extension).c_str());
}

// Drive plus directory, so a bare name gives an empty result and "C:\a\b" gives "C:\a\".
CFileName CFileName::GetDriveAndDirectory() const {
    const PathParts parts = SplitPath(m_path);
    return CFileName((parts.drive + parts.directory).c_str());
}

// For example, "x.TXT" matches ".txt" and "txt"; a path without an extension matches only an
// empty, null or "." argument.
bool CFileName::HasExtension(const char* extension) const {
    const std::string own = SplitPath(m_path).extension;
    const char* mine = own.c_str();
    const char* wanted = extension ? extension : "";
    if (*mine == '.')
        ++mine;
    if (*wanted == '.')
        ++wanted;
    return EqualIgnoringCase(mine, wanted);
}

// Rebuilt in the path's own separator style; a null name clears the name part.
bool CFileName::SetName(const char* name) {
    PathParts parts = SplitPath(m_path);
    parts.name = name ? name : "";
    return Assign(MakePath(parts, SeparatorFor(m_path)));
}

// MakePath adds a missing dot, so "log" and ".log" give the same result; an empty or null
// extension drops the extension.
bool CFileName::SetExtension(const char* extension) {
    PathParts parts = SplitPath(m_path);
    parts.extension = extension ? extension : "";
    return Assign(MakePath(parts, SeparatorFor(m_path)));
}

// Only the file part of `path` is used; its drive and directory are ignored.
bool CFileName::SetNameAndExtension(const char* path) {
    const PathParts source = SplitPath(path ? path : "");
    PathParts parts = SplitPath(m_path);
    parts.name = source.name;
    parts.extension = source.extension;
    return Assign(MakePath(parts, SeparatorFor(m_path)));
}

// The separator is added first so that the last component of `directory` lands in the directory
// part and not in the name. For example, "D:\x" applied to "C:\a\b.log" gives "D:\x\b.log". A null
// or empty directory clears both drive and directory.
bool CFileName::SetDirectory(const char* directory) {
    std::string folder = directory ? directory : "";
    if (!folder.empty() && !IsSeparator(folder.back()))
        folder += SeparatorFor(folder);
    const PathParts source = SplitPath(folder);
    PathParts parts = SplitPath(m_path);
    parts.drive = source.drive;
    parts.directory = source.directory;
    return Assign(MakePath(parts, SeparatorFor(folder)));
}

bool CFileName::Exists() const { return platform::QueryFile(NativePath()).kind != platform::FileKind::kMissing; }

bool CFileName::IsDirectory() const { return platform::QueryFile(NativePath()).kind == platform::FileKind::kDirectory; }

bool CFileName::IsReadOnly() const {
    const platform::FileInfo info = platform::QueryFile(NativePath());
    return info.kind != platform::FileKind::kMissing && info.readOnly;
}

// kAttributeNormal stands in when the file exists and neither bit applies, so an existing path
// never yields 0.
uint32_t CFileName::GetAttributes() const {
    const platform::FileInfo info = platform::QueryFile(NativePath());
    if (info.kind == platform::FileKind::kMissing)
        return kInvalid;
    uint32_t attributes = 0;
    if (info.kind == platform::FileKind::kDirectory)
        attributes |= kAttributeDirectory;
    if (info.readOnly)
        attributes |= kAttributeReadOnly;
    return attributes ? attributes : kAttributeNormal;
}

uint32_t CFileName::GetLastErrorIfMissing() const { return platform::QueryFile(NativePath()).error; }

// Folders also give kInvalid, so this result alone does not tell a folder from a missing path.
uint32_t CFileName::GetSize() const {
    const platform::FileInfo info = platform::QueryFile(NativePath());
    if (info.kind == platform::FileKind::kMissing || info.kind == platform::FileKind::kDirectory)
        return kInvalid;
    return static_cast<uint32_t>(info.size);
}

// Folders and other kinds give kInvalid, the same as a missing path; the return after the switch
// covers a kind value outside the listed cases.
uint32_t CFileName::GetFileType() const {
    switch (platform::QueryFile(NativePath()).kind) {
    case platform::FileKind::kRegular:
        return kTypeDisk;
    case platform::FileKind::kCharacter:
        return kTypeChar;
    case platform::FileKind::kPipe:
        return kTypePipe;
    case platform::FileKind::kMissing:
    case platform::FileKind::kDirectory:
    case platform::FileKind::kOther:
        return kInvalid;
    }
    return kInvalid;
}

// Checked first so that std::remove, which can remove an empty folder on some systems, is reached
// only for things that are not folders.
bool CFileName::Delete() const {
    const std::string native = NativePath();
    if (platform::QueryFile(native).kind == platform::FileKind::kDirectory)
        return false;
    return std::remove(native.c_str()) == 0;
}

// "wx" creates the file exclusively, so an existing file is never opened or truncated here; the
// test file is removed again after it has been closed.
bool CFileName::CanCreate() const {
    if (Exists())
        return true;
    const std::string native = NativePath();
    std::FILE* test = std::fopen(native.c_str(), "wx");
    if (!test)
        return false;
    std::fclose(test);
    std::remove(native.c_str());
    return true;
}

// Each try starts from the first name, so "log" becomes "log_1", then "log_2", and never
// "log_1_2". The loop stops, keeping the last name that fit, once a new name no longer fits.
void CFileName::MakeUnique() {
    const std::string baseName = SplitPath(m_path).name;
    for (uint32_t n = 1; Exists(); ++n) {
        if (!SetName((baseName + "_" + std::to_string(n)).c_str()))
            return;
    }
}

// A relative path is joined to the current directory with '/'. For example, the current directory
// "/home/u" and the path "a/../b/./c" give "/home/u/b/c". A ".." at the top is dropped and never
// climbs above the root.
bool CFileName::MakeFullPath() {
    const std::string path = m_path;
    if (path.empty())
        return Assign(CurrentDirectory());
    const bool rooted = IsSeparator(path[0]) || (path.size() >= 2 && path[1] == ':');
    const std::string full = rooted ? path : CurrentDirectory() + "/" + path;
    // Fold "." and ".." the way the system would, keeping the root.
    const std::string root = CFileName(full.c_str()).GetRoot().m_path;
    const char separator = SeparatorFor(full);
    std::vector<std::string> kept;
    std::string component;
    for (size_t i = root.size(); i <= full.size(); ++i) {
        if (i < full.size() && !IsSeparator(full[i])) {
            component += full[i];
            continue;
        }
        if (component == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!component.empty() && component != ".") {
            kept.push_back(component);
        }
        component.clear();
    }
    // The root always gets one separator after it, so "C:" with nothing kept gives "C:\".
    std::string result = root + separator;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result += separator;
        result += kept[i];
    }
    return Assign(result);
}

bool CFileName::MakeShortPath() { return Exists(); }

bool CFileName::ParentIsDirectory() const { return GetDriveAndDirectory().IsDirectory(); }

// `native` is the platform path resolved so far, so each component's stored spelling is looked up
// in its parent; "." and ".." are copied without a lookup, and the root stays as written. For
// example, "D:\LOGS\A.log" stored as "Logs" and "a.log" becomes "D:\Logs\a.log".
bool CFileName::MakeLongPath() {
    const std::string path = m_path;
    const std::string root = GetRoot().m_path;
    const char separator = SeparatorFor(path);
    size_t position = root.size();
    std::string rebuilt = root;
    std::string native;
    // A separator right after the root is kept as written and starts the lookups at the mapped
    // root. Without one, lookups start at "." for a path with no root, or at the mapped root with
    // a separator added.
    if (position < path.size() && IsSeparator(path[position])) {
        rebuilt += path[position];
        native = platform::MapWindowsPath(rebuilt);
        ++position;
    } else {
        native = root.empty() ? "." : platform::MapWindowsPath(root + separator);
    }
    bool first = true;
    while (position < path.size()) {
        size_t end = position;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::string component = path.substr(position, end - position);
        position = end + 1;
        if (component.empty())
            continue;
        std::string stored = component;
        if (component != "." && component != "..") {
            auto found = platform::FindEntryIgnoringCase(native, component);
            if (!found)
                return false;
            stored = *found;
        }
        native += "/" + stored;
        // Separators between components are written in the path's own style, so mixed separators
        // come back as one kind after the root.
        if (!first)
            rebuilt += separator;
        rebuilt += stored;
        first = false;
    }
    // A trailing separator of the input is kept.
    if (IsSeparator(path.back()) && !IsSeparator(rebuilt.back()))
        rebuilt += separator;
    return Assign(rebuilt);
}

bool CFileName::CreateDirectory() const { return CreateDirectoryPath(m_path); }

bool CFileName::CreateParentDirectory() const { return CreateDirectoryPath(GetDriveAndDirectory().m_path); }

// Copies the terminating null too; a text of exactly kMaxPath characters fits, since the buffer
// holds kMaxPath + 1.
bool CFileName::Assign(const std::string& text) {
    if (text.size() > kMaxPath)
        return false;
    std::memcpy(m_path, text.c_str(), text.size() + 1);
    return true;
}

std::string CFileName::NativePath() const { return platform::MapWindowsPath(m_path); }

// Parents are created first through recursion, and the recursion stops at the root, because a
// parent no longer than the root is not created. For example, "D:\a\b\" with neither folder
// present is stripped to "D:\a\b"; its parent "D:\a\" is created by the same steps, and then
// "D:\a\b" is created.
bool CreateDirectoryPath(const char* path) {
    CFileName folder(path ? path : "");
    if (folder.IsEmpty())
        return false;
    if (folder.IsDirectory())
        return true;
    folder.StripTrailingBackslash();
    const CFileName parent = folder.GetDriveAndDirectory();
    if (parent.Length() > folder.GetRoot().Length() && !parent.IsDirectory() && !CreateDirectoryPath(parent.c_str()))
        return false;
    std::error_code error;
    // create_directory returns false without an error when the folder already exists, for instance
    // when it appeared after the check above; the error code overload does not throw.
    return std::filesystem::create_directory(platform::MapWindowsPath(folder.c_str()), error);
}

// Each text ends in a newline; a code with no text of its own comes back as "Error " followed by
// the code and a full stop, and two codes share the text for an existing file.
std::string FormatSystemMessage(uint32_t code) {
    switch (code) {
    case 0:
        return "No error.\n";
    case platform::kErrorFileNotFound:
        return "File not found.\n";
    case platform::kErrorPathNotFound:
        return "Path not found.\n";
    case platform::kErrorAccessDenied:
        return "Access denied.\n";
    case platform::kErrorFileExists:
    case platform::kErrorAlreadyExists:
        return "The file already exists.\n";
    case platform::kErrorInvalidName:
        return "Invalid file or folder name.\n";
    case platform::kErrorDirNotEmpty:
        return "The folder is not empty.\n";
    case platform::kErrorFilenameTooLong:
        return "The file name is too long.\n";
    }
    return "Error " + std::to_string(code) + ".\n";
}
