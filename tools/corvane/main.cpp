// corvane: the hub program.
#include "shell/startup/HubShell.h"
#include "tools/corvane/CorvaneOptions.h"
#include "tools/corvane/DataRoot.h"

#include <cstdio>

namespace {

constexpr const char* kVersionText = "Version 2.4.8b01 May 30 2012 17:23:37";
// Exit status when the arguments do not parse; the reason and the usage then go to standard error.
constexpr int kExitUsage = 2;
// The hub cannot start: its configuration file, data root or registry.
constexpr int kExitCannotStart = 1;

}  // namespace

int main(int argc, char** argv) {
    CorvaneOptions options;
    std::string error;
    // Skips argv[0], the program's own name.
    if (!ParseCorvaneOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "corvane: %s\n%s", error.c_str(), CorvaneUsage());
        return kExitUsage;
    }
    // Help is answered before the data root is prepared, so asking for it writes nothing.
    if (options.help) {
        std::fputs(CorvaneUsage(), stdout);
        return 0;
    }
    // Static, so the data root stays locked until the process exits, after RunHubShell returns.
    static platform::DataRootLock lock;
    if (!PrepareDataRoot(options, lock, error)) {
        std::fprintf(stderr, "corvane: %s\n", error.c_str());
        return kExitCannotStart;
    }
    static CHubStartParams params;
    params.version = kVersionText;
    params.options = options.hub;
    return RunHubShell(params, options.traceModules);
}
