// The regtool commands: query, set, delete, import and export settings
// registry keys and values.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace regtool {

// Runs one command line (the arguments after the program name), writing
// results to out and one-line error messages to err. Returns the exit
// status: 0 on success, 1 when the command failed, 2 for a usage error.
// A command that fails writes nothing to the registry.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace regtool
