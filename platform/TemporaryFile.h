// A new file with a name no other file has, for writing a file beside its destination before it
// is renamed into place.
//
// Threading: may be called from any thread.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Creates a new empty file, readable and writable by its owner only, named prefix followed by
// six characters that make the name unique; its path, or none when it cannot be made.
std::optional<std::string> CreateUniqueFile(const std::string& prefix);

}  // namespace platform
