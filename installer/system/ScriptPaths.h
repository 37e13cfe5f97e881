// Windows paths as setup scripts write them: where they live on this system,
// and the text operations of the path operators (split into drive,
// directory, name and extension; rebuild; join).
//
// Script paths are outside input (the script arrives inside a downloaded
// installer), so they map only to places under the data root:
//   "X:\dir\file"  -> $TOVRA_ROOT/X/dir/file
//   "\dir\file"    -> $TOVRA_ROOT/C/dir/file (C: is the current drive)
//   "dir\file"     -> $TOVRA_ROOT/C/dir/file (the current directory is C:\)
// A path that climbs out with "..", holds a NUL or names a network share is
// refused. Existing components are found without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ryq {

// Where a script path lives on this system, or none when it is refused.
std::optional<std::string> NativePath(std::string_view scriptPath);

// How a script names a path of this system: "X:\..." for a path under the
// data root's drive folders, else the path as it stands.
std::string ScriptPath(const std::string& nativePath);

// The parts of a path as the C library's path splitter gives them.
struct PathParts {
    std::string drive;      // "X:", or "\\server\share\" for a network path
    std::string directory;  // up to and including the last separator
    std::string name;       // the file name without its extension
    std::string extension;  // from the last '.' of the file name on
};

PathParts SplitPath(std::string_view path);
// Rebuilds a path: a drive letter alone gets its ':', a directory that does
// not end in a separator gets a '\', an extension without its '.' gets one.
std::string MakePath(const PathParts& parts);

// path and name joined by exactly one '\': none after an empty path or one
// that ends in '\', and a leading '\' of name dropped.
std::string JoinPath(std::string_view path, std::string_view name);

// The full Windows path: a relative path is taken from C:\, and "." and ".."
// components are resolved (".." stops at the drive's root).
std::string FullPathName(std::string_view path);

}  // namespace ryq
