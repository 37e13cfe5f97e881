// objhub: one hub's object stack in a process of its own, for watching hubs find each other.
//
//   objhub [--host-id N] [--root DIR] [--name TEXT] [--adv-port PORT] [--base-port PORT]
//          [--trace MODULE[,MODULE...]]
//
// It advertises itself, fetches the configuration of every hub it hears and keeps proxies of
// their objects, printing "up" and "down" lines as hubs come and go (HubReport.h). On standard
// input it answers "list" with the hubs it knows. SIGTERM or SIGINT stop it cleanly (exit 0).
#include "HubOptions.h"
#include "HubReport.h"
#include "ObjectHub.h"
#include "StopSignals.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    CHubOptions options;
    std::string error;
    if (!ParseHubOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "objhub: %s\n%s", error.c_str(), HubUsage());
        return 2;
    }
    if (options.m_help) {
        std::fputs(HubUsage(), stdout);
        return EXIT_SUCCESS;
    }
    CStopSignals signals;
    {
        CObjectHub hub(options);
        if (!hub.Start(error)) {
            std::fprintf(stderr, "objhub: %s\n", error.c_str());
            return EXIT_FAILURE;
        }
        char ready[96];
        std::snprintf(ready, sizeof ready, "ready host=%08X interval=%u", hub.GetHostId(), hub.GetIntervalMs());
        PrintLine(ready);
        for (std::string command; signals.WaitForCommand(command) == CStopSignals::Event::Command;) {
            if (command == "list")
                PrintHosts();
            else if (!command.empty())
                PrintLine("unknown " + command);
        }
    }
    PrintLine("stopped");
    return EXIT_SUCCESS;
}
