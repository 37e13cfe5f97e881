// The command line of corvane: the data root and registry, the configuration file, the test
// receiver, the ports that override the registry's settings and the trace modules shown.
#pragma once

#include "shell/startup/HubStartParams.h"

#include <cstdint>
#include <string>
#include <vector>

struct CorvaneOptions {
    std::string root;
    std::string registry;
    HubStartOptions hub;
    std::vector<uint32_t> traceModules;
    bool help = false;
};

// Reads the options; false with a message in error for anything it does not understand.
[[nodiscard]] bool ParseCorvaneOptions(const std::vector<std::string>& arguments, CorvaneOptions& options,
                                       std::string& error);

const char* CorvaneUsage();
