// The update server program: opens the archive appended to its own file,
// serves it over FTP and, when it holds web pages, over HTTP, shows its log
// on standard output, and runs until it is told to stop.
//
// Threading: Run belongs to the program's main thread; the servers run on
// their own threads and are stopped and joined before Run returns.
#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace kilnor {

// What the program answers to --version: its name and version.
extern const char* const kAboutText;

// Runs the program with the arguments after its name until stop is set;
// the exit status: 0 after an orderly stop, 1 when the archive or the FTP
// port cannot be opened, 2 for a wrong command line.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, const std::atomic<bool>& stop);

}  // namespace kilnor
