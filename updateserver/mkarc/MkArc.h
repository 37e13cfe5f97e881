// The mkarc command line: pack files into an archive appended to a copy of a
// program, or list the archive at the end of a file.
//
//   mkarc OUT --stub PROGRAM [--base DIR] [--store] FILE_OR_FOLDER...
//   mkarc --list FILE
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "updateserver/mkarc/ArchiveWriter.h"

namespace mkarc {

// Runs mkarc with the arguments after the program name; the exit status.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The entries for the files and folders given (folders taken whole, in name
// order), named by their path relative to base with '\' separators. False,
// with the reason, when one is missing or lies outside base.
[[nodiscard]] bool CollectEntries(const std::vector<std::string>& paths, const std::string& base, StoreMode mode,
                                  std::vector<PackEntry>& entries, std::string& why);

}  // namespace mkarc
