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

// Points the data root and the registry where the options say (the environment's otherwise).
void ApplyDataRoot(const CorvaneOptions& options);

// When the settings registry does not exist, says so once and what follows, and makes it with the
// hub's settings key empty: the hub then runs on its built-in defaults and records its status there.
void MakeMissingRegistry();

const char* CorvaneUsage();
