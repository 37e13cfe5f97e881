// The command line of corvane.
#include "tools/corvane/CorvaneOptions.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Trace module numbers from 0 to 99 are accepted.
constexpr uint32_t kTraceModuleLimit = 100;
constexpr uint32_t kMaxPort = 65535;
// The base port's services run up to base + 8.
constexpr uint32_t kMaxBasePort = kMaxPort - 8;

// Only plain decimal digits pass: signs, spaces, an empty text and texts longer than ten digits
// are rejected before strtoul runs. The range check then rejects anything outside low..high, for
// example "70000" for a port.
std::optional<uint32_t> ReadNumber(const std::string& text, uint32_t low, uint32_t high) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value < low || value > high)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// On failure, port keeps whatever value it had.
bool ReadPort(const std::string& text, uint32_t low, uint32_t high, std::optional<uint16_t>& port) {
    const std::optional<uint32_t> value = ReadNumber(text, low, high);
    if (value)
        port = static_cast<uint16_t>(*value);
    return value.has_value();
}

// Splits the list on commas, and every piece must be a module number. An empty piece fails, so "",
// "48," and "1,,2" are rejected. Tracing "1,48": the first piece is "1", start moves to 2, the
// second piece is "48", then start becomes 5, past the size of 4, and the loop ends. Numbers are
// appended, so a repeated --trace adds to the list, and pieces read before a bad one stay in it.
bool ReadModules(const std::string& list, std::vector<uint32_t>& modules) {
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::optional<uint32_t> module = ReadNumber(list.substr(start, comma - start), 0, kTraceModuleLimit - 1);
        if (!module)
            return false;
        modules.push_back(*module);
        start = comma + 1;
    }
    return true;
}

// The text is stored even when it is empty, but an empty value still counts as bad.
bool ReadText(const std::string& value, std::string& text) {
    text = value;
    return !value.empty();
}

// The options that take a value, each with the reader of its value.
struct ValueOption {
    const char* name;
    // Stores the value in its field of options; false marks the value as bad.
    bool (*read)(const std::string& value, CorvaneOptions& options);
};

// The telnet and AP ports accept 0, while the base and advertise ports start at 1.
constexpr ValueOption kValueOptions[] = {
    {"--root", [](const std::string& value, CorvaneOptions& options) { return ReadText(value, options.root); }},
    {"--registry", [](const std::string& value, CorvaneOptions& options) { return ReadText(value, options.registry); }},
    {"--config",
     [](const std::string& value, CorvaneOptions& options) { return ReadText(value, options.hub.configFile); }},
    {"--telnet-port", [](const std::string& value,
                         CorvaneOptions& options) { return ReadPort(value, 0, kMaxPort, options.hub.telnetPort); }},
    {"--ap-port", [](const std::string& value,
                     CorvaneOptions& options) { return ReadPort(value, 0, kMaxPort, options.hub.apPort); }},
    {"--base-port", [](const std::string& value,
                       CorvaneOptions& options) { return ReadPort(value, 1, kMaxBasePort, options.hub.basePort); }},
    {"--advertise-port",
     [](const std::string& value, CorvaneOptions& options) {
         return ReadPort(value, 1, kMaxPort, options.hub.advertisePort);
     }},
    {"--trace",
     [](const std::string& value, CorvaneOptions& options) { return ReadModules(value, options.traceModules); }},
};

// An exact, case-sensitive match of the whole name; null when the name is not in the table.
const ValueOption* FindValueOption(const std::string& name) {
    for (const ValueOption& option : kValueOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

}  // namespace

const char* CorvaneUsage() {
    return "usage: corvane [OPTIONS]\n"
           "Runs the hub until SIGINT or SIGTERM (Ctrl-C); its log goes to standard output.\n"
           "\n"
           "  --root DIR              the data root (default: $TOVRA_ROOT, else /var/lib/tovra)\n"
           "  --registry FILE         the settings registry (default: DIR/registry.db)\n"
           "  --config FILE           the text configuration file: host section, studios, consoles\n"
           "  --test-receiver         take rings and console buttons from a test program on UDP\n"
           "                          127.0.0.1:10234 (no authentication: for tests only)\n"
           "  --maintenance-console   run the board maintenance console (port: the \"MaintenancePort\"\n"
           "                          setting, 9999; login: the \"loginname\" and \"password\" settings)\n"
           "  --telnet-port PORT      the console's port (default: the \"TelnetPort\" setting, 123)\n"
           "  --ap-port PORT          the AP port, 0 for none (default: \"APPort\", 9998)\n"
           "  --base-port PORT        the services' base port (default: \"BasePort\", 7000)\n"
           "  --advertise-port PORT   the advertisement port (default: \"AdvPort\", 8100)\n"
           "  --trace MODULE[,...]    trace modules shown besides the error lines (48: start-up)\n"
           "  --help                  this text\n";
}

// The flags take no value and may repeat. Any other word must be in the table and be followed by a
// value, and that value is taken even if it looks like an option, so "--root --help" sets the root
// to "--help". --help does not stop parsing, so a later error still fails. A repeated option
// overwrites the earlier value, except --trace, which appends.
bool ParseCorvaneOptions(const std::vector<std::string>& arguments, CorvaneOptions& options, std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--test-receiver") {
            options.hub.testReceiver = true;
            continue;
        }
        if (name == "--maintenance-console") {
            options.hub.maintenanceConsole = true;
            continue;
        }
        const ValueOption* option = FindValueOption(name);
        if (option == nullptr) {
            // Words beginning with '-' are reported as unknown options, anything else as an
            // unknown argument.
            error = (name.rfind('-', 0) == 0 ? "unknown option " : "unknown argument ") + name;
            return false;
        }
        if (i + 1 >= arguments.size()) {
            error = "missing value after " + name;
            return false;
        }
        const std::string& value = arguments[++i];
        if (!option->read(value, options)) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}
