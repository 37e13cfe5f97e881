// The command line of objhub.
#include "HubOptions.h"

#include "testing/ToolCommandLine.h"

#include <algorithm>
#include <cstring>

namespace {

// Module numbers run from 0 to 99, since ParseModules passes one less than this as the bound to
// ParseNumber.
constexpr uint32_t kTraceModuleLimit = 100;
// Every option takes a value.
const std::string kValueOptions[] = {"--host-id", "--root", "--name", "--adv-port", "--base-port", "--trace"};

// Adapts the shared port parser to an optional that is set only when the text parses, so a bad
// --adv-port leaves m_advertisePort unset.
bool ParsePort(const char* text, std::optional<uint16_t>& port) {
    uint16_t value = 0;
    if (!testing_support::ParsePort(text, value))
        return false;
    port = value;
    return true;
}

// Appends each number of a comma-separated list. For "1,3", the first pass reads "1" up to the
// comma at 1 and start becomes 2. The second pass finds no comma, so comma is the size 3 and it
// reads "3". Start then becomes 4 and the loop ends. Because of the <=, an empty text or one
// ending in a comma gives an empty last item, which goes to ParseNumber like any other.
bool ParseModules(const char* text, std::vector<uint32_t>& modules) {
    const std::string list = text;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        uint32_t module = 0;
        if (!testing_support::ParseNumber(list.substr(start, comma - start).c_str(), module, kTraceModuleLimit - 1))
            return false;
        modules.push_back(module);
        start = comma + 1;
    }
    return true;
}

// The value of one of kValueOptions; false when it is not one the option takes.
bool ReadValue(const std::string& name, const char* value, CHubOptions& options) {
    uint32_t number = 0;
    std::optional<uint16_t> port;
    if (name == "--host-id") {
        // A zero host id counts as a bad value.
        const bool parsed = testing_support::ParseNumber(value, number) && number != 0;
        options.m_hostId = number;
        return parsed;
    }
    if (name == "--root" || name == "--name") {
        (name == "--root" ? options.m_root : options.m_name) = value;
        return value[0] != '\0';
    }
    if (name == "--adv-port")
        return ParsePort(value, options.m_advertisePort);
    // The limit 0xFFFF - 8 = 65527 keeps base + 8 a valid port; a base of 7000 puts the services
    // on 7001 to 7008.
    if (name == "--base-port") {
        // The base port and the eight above it are the services' ports.
        const bool parsed = ParsePort(value, port) && *port <= 0xFFFF - 8;
        options.m_basePort = port.value_or(0);
        return parsed;
    }
    // Only names found in kValueOptions reach ReadValue, so the name left here is --trace.
    return ParseModules(value, options.m_traceModules);
}

}  // namespace

const char* HubUsage() {
    return "usage: objhub [--host-id N] [--root DIR] [--name TEXT] [--adv-port PORT] [--base-port PORT]\n"
           "              [--trace MODULE[,MODULE...]] [--help]\n"
           "Runs one hub's object stack with stand-in objects and prints the hubs it learns of;\n"
           "\"list\" on standard input lists them. SIGINT or SIGTERM stops it.\n";
}

bool ParseHubOptions(int argc, const char* const* argv, CHubOptions& options, std::string& error) {
    // Steps two at a time, over each option and its value, so a value is never read as a name.
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        // Help ends parsing at once and wins over anything after it; options before it have
        // already been stored.
        if (name == "--help" || name == "-h") {
            options.m_help = true;
            return true;
        }
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) == std::end(kValueOptions)) {
            // Text starting with '-' is reported as an option, anything else as an argument.
            error = (name.rfind('-', 0) == 0 ? "unknown option " : "unknown argument ") + name;
            return false;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + name;
            return false;
        }
        if (!ReadValue(name, argv[i + 1], options)) {
            error = "bad value for " + name + ": " + argv[i + 1];
            return false;
        }
    }
    return true;
}
