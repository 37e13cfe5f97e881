// Where files live: the data root, the mapping of the hub's Windows-style
// paths onto it (case-insensitive, as Windows finds files), a checked form of
// that mapping for paths that come from outside, and the few file queries
// that the foundation's file utilities need.
//
// Mapping rules ('\' and '/' both separate components):
//   "X:\dir\file"   -> $TOVRA_ROOT/X/dir/file (drive letter as written)
//   "\\server\share\file" -> $TOVRA_ROOT/server/share/file
//   "/dir/file"     -> /dir/file, a path of this system as it stands (so that
//                      a log folder or registry file given on the command
//                      line works); "\dir\file" is read the same way
//   "dir\file"      -> dir/file, relative to the working directory
// Each component that does not exist as written is looked up without regard
// to case in its folder; the first that exists neither way, and everything
// after it, stays as written.
//
// Threading: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// $TOVRA_ROOT, or /var/lib/tovra when it is not set.
std::string DataRoot();

// Where the path lives on this system (rules above). For paths from trusted
// places only (our own settings and code): ".." is taken as it stands.
std::string MapWindowsPath(std::string_view path);

// A path received from outside (network, page, script argument), taken
// relative to `base` (a path of this system) whatever separators it starts
// with. Refused (nullopt) when it holds a NUL, names a drive ("X:"), or climbs
// out of `base` with "..". Components are looked up as MapWindowsPath does.
std::optional<std::string> MapPathInside(std::string_view base, std::string_view path);

// The name under which `name` is stored in `directory`: itself when it exists
// as written, else the first entry equal to it ignoring ASCII case; nullopt
// when there is none.
std::optional<std::string> FindEntryIgnoringCase(const std::string& directory, std::string_view name);

// Whether two names are equal when ASCII letters are taken without regard to
// case, as file names are compared on the hub.
bool EqualIgnoringCase(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix`, compared as EqualIgnoringCase does.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

// The full file name of the program or shared library that holds `address`;
// the program's own when `address` is null. Empty when unknown.
std::string ModulePath(const void* address = nullptr);

// What a file query found.
enum class FileKind { kMissing, kRegular, kDirectory, kCharacter, kPipe, kOther };

struct FileInfo {
    FileKind kind = FileKind::kMissing;
    bool readOnly = false;  // nobody may write it
    uint64_t size = 0;
    // Why it is missing, as a Windows error code: 2 file not found, 3 path
    // not found, 5 access denied, 206 name too long; 0 when it exists.
    uint32_t error = 0;
};

// Looks at a path of this system (already mapped), following symbolic links.
FileInfo QueryFile(const std::string& nativePath);

// Windows error codes that the file queries give.
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorDirNotEmpty = 145;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorFilenameTooLong = 206;

// The Windows error code for an errno value (others become 31, "a device
// attached to the system is not functioning", the generic failure).
uint32_t WindowsErrorFromErrno(int error);

}  // namespace platform
