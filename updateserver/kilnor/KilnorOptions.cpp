// The kilnor command line.
#include "updateserver/kilnor/KilnorOptions.h"

#include <charconv>

#include "platform/ShellOpen.h"

namespace kilnor {

// Printed for --help and after every command-line error.
const char* const kUsage =
    "usage: kilnor [ftpport=PORT] [httpport=PORT] [options]\n"
    "\n"
    "Serves the archive appended to this program's file over FTP (read-only,\n"
    "anonymous, active mode) and, when it holds www\\index.htm, its pages over\n"
    "HTTP. The log goes to standard output; Ctrl-C or SIGTERM ends it.\n"
    "\n"
    "  ftpport=PORT, --ftp-port PORT    FTP port (default 21)\n"
    "  httpport=PORT, --http-port PORT  first HTTP port to try (default 80; the\n"
    "                                   next 19 are tried when it is taken)\n"
    "  --bind ADDRESS                   listen on this IPv4 address only\n"
    "  --archive FILE                   serve the archive appended to FILE\n"
    "  --readme                         open the read-me once the servers run\n"
    "  --open-with PROGRAM              program that opens it (default xdg-open)\n"
    "  --version                        show what this program is\n"
    "  --help                           show this text\n"
    "\n"
    "The environment variable ARC2 names a file for a debug log.\n";

namespace {

// Accepts only a whole decimal number from 1 to 65535. "8080x" fails because end stops before the
// x. "-1" and an empty string fail in from_chars itself. "0" and "70000" fail the range check.
std::optional<uint16_t> ReadPort(std::string_view text) {
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

std::optional<uint32_t> ReadAddress(const std::string& text) {
    uint32_t address = 0;
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        unsigned part = 0;
        const auto [next, failure] = std::from_chars(position, end, part);
        if (failure != std::errc() || part > 255 || (i < 3 && (next == end || *next != '.')))
            return std::nullopt;
        address = address << 8 | part;
        // Skips the dot after each of the first three parts; the last part must end the text.
        position = i < 3 ? next + 1 : next;
    }
    if (position != end)
        return std::nullopt;
    return address;
}

// A port given as "NAME=NUMBER" inside an argument (which may hold both
// names, separated by a space); true when the argument holds it.
bool ReadEmbeddedPort(const std::string& argument, const std::string& name, uint16_t& port, std::string& error) {
    // The name may sit anywhere in the argument, so "/x:ftpport=2200" gives 2200. The value runs
    // to the next space, so one argument can hold "ftpport=2121 httpport=8080".
    const size_t at = argument.find(name);
    if (at == std::string::npos)
        return false;
    std::string_view value = std::string_view(argument).substr(at + name.size());
    value = value.substr(0, value.find(' '));
    const auto parsed = ReadPort(value);
    if (!parsed)
        error = name + " needs a port from 1 to 65535, not '" + std::string(value) + "'";
    else
        port = *parsed;
    // True whenever the name is present, even when the value is wrong, so the caller does not also
    // report an unknown argument.
    return true;
}

}  // namespace

// Arguments are read left to right, and a later setting overrides an earlier one, so "ftpport=2121
// --ftp-port 2300" gives 2300. The loop stops at the first error. An option that needs a value but
// comes last is not matched by its own branch and falls to the embedded-port branch, which reports
// it as an unknown argument.
std::optional<KilnorOptions> ParseOptions(const std::vector<std::string>& arguments, std::string& error) {
    KilnorOptions options;
    // The opener defaults to the platform's program until --open-with replaces it.
    options.openProgram = platform::kDefaultOpenProgram;
    error.clear();
    for (size_t i = 0; i < arguments.size() && error.empty(); ++i) {
        const std::string& argument = arguments[i];
        // Checked before each value-taking option, so ++i never reads past the end.
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--help" || argument == "-h") {
            options.showHelp = true;
        } else if (argument == "--version") {
            options.showVersion = true;
        } else if (argument == "--readme") {
            options.openReadMe = true;
        } else if ((argument == "--ftp-port" || argument == "--http-port") && hasValue) {
            const auto port = ReadPort(arguments[++i]);
            if (!port)
                error = argument + " needs a port from 1 to 65535, not '" + arguments[i] + "'";
            else
                (argument == "--ftp-port" ? options.ftpPort : options.httpPort) = *port;
        } else if (argument == "--bind" && hasValue) {
            const auto address = ReadAddress(arguments[++i]);
            if (!address)
                error = "--bind needs an IPv4 address, not '" + arguments[i] + "'";
            else
                options.bindAddress = *address;
        } else if (argument == "--archive" && hasValue) {
            options.archivePath = arguments[++i];
        } else if (argument == "--open-with" && hasValue) {
            options.openProgram = arguments[++i];
        } else {
            // Both names are looked for in the same argument, because one argument may carry both
            // ports.
            const bool ftp = ReadEmbeddedPort(argument, "ftpport=", options.ftpPort, error);
            const bool http = ReadEmbeddedPort(argument, "httpport=", options.httpPort, error);
            if (!ftp && !http)
                error = "unknown argument '" + argument + "'";
        }
    }
    // Any error discards the partly filled options.
    if (!error.empty())
        return std::nullopt;
    return options;
}

}  // namespace kilnor
