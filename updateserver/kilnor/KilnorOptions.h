// The kilnor command line: the ports (as "ftpport=" and "httpport=" anywhere
// on the line, or as options), the archive, the address to listen on, and
// what to show or open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kilnor {

struct KilnorOptions {
    uint16_t ftpPort = 21;
    uint16_t httpPort = 80;
    // The file whose appended archive is served; empty for the program's own.
    std::string archivePath;
    // The address to listen on, in host order; 0 for every address.
    uint32_t bindAddress = 0;
    // Open the read-me with openProgram once the servers run.
    bool openReadMe = false;
    std::string openProgram;
    bool showHelp = false;
    bool showVersion = false;
};

// The options, or nullopt with the reason in error.
std::optional<KilnorOptions> ParseOptions(const std::vector<std::string>& arguments, std::string& error);

extern const char* const kUsage;

}  // namespace kilnor
