// kilnor: the update server. Serves the archive appended to its own file
// over FTP and HTTP until SIGINT or SIGTERM.
#include "updateserver/kilnor/KilnorApp.h"

#include <csignal>
#include <iostream>

namespace {

std::atomic<bool> g_stop{false};

extern "C" void RequestStop(int) { g_stop.store(true); }

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return kilnor::Run(arguments, std::cout, std::cerr, g_stop);
}
