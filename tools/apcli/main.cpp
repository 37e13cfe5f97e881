// apcli: a terminal console of a hub's network console service. It logs in, then runs the
// commands given as arguments (one command per argument) or, without any, the command lines of
// standard input.
#include "tools/apcli/ConsoleCommands.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The usage text, printed after every option or argument error and before the command list for
// --help; its defaults match those set in SOptions.
constexpr const char* kUsage =
    "usage: apcli [--host HOST] [--port PORT] [--session N] connect USER PASSWORD [COMMAND]...\n"
    "Logs in to the console service of the hub (default 127.0.0.1, port 9998) as a console\n"
    "position (session N, default 0), then runs each COMMAND argument in turn, or, when there is\n"
    "none, each line of standard input. Exit status: 0 done, 1 refused by the hub, 2 bad usage,\n"
    "3 no connection or connection lost.\n\n";

// Parses all of text as a decimal number and accepts it only when no character is left over and it
// lies from 0 to most; for example "80x" stops at 'x', so rest differs from end and it fails, and
// an empty text fails since no digit is found. It also bounds the session, not only the port.
bool ParsePort(const char* text, long most, long& value) {
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    return error == std::errc() && rest == end && value >= 0 && value <= most;
}

// Prints the message and then the whole usage on standard error, and returns the Usage status, 2,
// so callers can return it straight as the exit status.
int Fail(const std::string& message) {
    std::cerr << "apcli: " << message << "\n" << kUsage;
    return static_cast<int>(CommandResult::Usage);
}

bool IsKnownOption(const std::string& option) {
    return option == "--host" || option == "--port" || option == "--session";
}

struct SOptions {
    std::string host = "127.0.0.1";
    long port = 9998;
    long session = 0;
    // The first argument after the options.
    int next = 1;
};

// Reads the options into `options`; -1 when the program goes on, else its exit status.
int ReadOptions(int argc, char** argv, SOptions& options) {
    int& next = options.next;
    // Every argument that starts with "--" is an option, and the first one that does not ends
    // them; it is left in next for main. A known option also takes the following argument as its
    // value, so next moves twice for it.
    for (; next < argc && std::strncmp(argv[next], "--", 2) == 0; ++next) {
        const std::string option = argv[next];
        // --help counts only if no bad option comes before it; it prints the usage and the command
        // list on standard output and exits with 0.
        if (option == "--help") {
            std::cout << kUsage << CConsoleCommands::Help();
            return 0;
        }
        if (!IsKnownOption(option))
            return Fail("unknown option " + option);
        // Checked before argv[++next] is read, so an option given last never reads past argv.
        if (next + 1 >= argc)
            return Fail("the option " + option + " lacks its value");
        const char* value = argv[++next];
        if (option == "--host")
            options.host = value;
        else if (option == "--port" && !ParsePort(value, 65535, options.port))
            return Fail("the port must be a number from 0 to 65535");
        else if (option == "--session" && !ParsePort(value, 127, options.session))
            return Fail("the session must be a number from 0 to 127");
    }
    // No exit status is negative, so main tells "go on" from a status by its sign.
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    SOptions options;
    if (const int status = ReadOptions(argc, argv, options); status >= 0)
        return status;
    const int next = options.next;
    // "connect", USER and PASSWORD must all follow the options; PASSWORD may be an empty argument.
    if (argc - next < 3 || std::strcmp(argv[next], "connect") != 0)
        return Fail("connect USER PASSWORD is missing");
    // The session was bounded to 0..127 and the port to 0..65535, so these narrowing casts keep
    // the value.
    CAPConsole console(static_cast<int32_t>(options.session));
    if (!console.Open(options.host.c_str(), static_cast<uint16_t>(options.port))) {
        std::cerr << "apcli: cannot reach " << options.host << ':' << options.port << '\n';
        return static_cast<int>(CommandResult::Closed);
    }
    CConsoleCommands commands(console, std::cout, std::cerr);
    // Commands run only after the hub accepts the user; a refused log-in returns its own status,
    // such as Refused (1) or Closed (3).
    CommandResult result = commands.Connect(argv[next + 1], argv[next + 2]);
    if (result != CommandResult::Done)
        return static_cast<int>(result);
    // Each argument after PASSWORD is one whole command line; if there is any, standard input is
    // never read.
    const std::vector<std::string> arguments(argv + next + 3, argv + argc);
    if (!arguments.empty()) {
        for (const std::string& line : arguments) {
            // The first command that does not end Done stops the run, its result becomes the exit
            // status, and the commands after it are not run.
            result = commands.Run(line);
            if (result != CommandResult::Done)
                return static_cast<int>(result);
        }
        return 0;
    }
    // Reads lines until end of input, so an empty input only logs in and then exits with 0.
    for (std::string line; std::getline(std::cin, line);) {
        result = commands.Run(line);
        if (result != CommandResult::Done)
            return static_cast<int>(result);
    }
    return 0;
}
