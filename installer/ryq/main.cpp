// ryq: the installer. Runs the setup script carried in the archive appended
// to its own file.
#include "installer/ryq/Installer.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void PrintUsage() {
    std::printf(
        "usage: ryq [-console]\n"
        "Runs the setup script \"setup.ryq\" from the archive appended to this program's file.\n"
        "-console anywhere on the command line (or a file named like the program with \".console\"\n"
        "appended) also writes the script's output to a log named like the program with \".log\"\n"
        "appended. --help or -h prints this and runs nothing; other arguments are named and ignored.\n"
        "Exit status: 0 when the script ran (whatever it did, quit included), 1 when it could not be\n"
        "read or was cut short (its text ends inside a string or procedure, or it ran into a limit:\n"
        "10 million steps, a full stack, nesting too deep).\n");
}

bool IsHelp(const char* argument) { return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0; }

// --help or -h anywhere asks for the usage alone: the script does not run.
bool AsksForHelp(int argc, char** argv) { return std::any_of(argv + 1, argv + argc, IsHelp); }

// The whole command line, program name included, as the console test reads it; an argument
// that does not ask for the console is named on standard error and otherwise ignored.
std::string CommandLine(int argc, char** argv) {
    std::string line = argv[0];
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.find("-console") == std::string::npos)
            std::fprintf(stderr, "ryq: ignoring the argument `%s` (only -console and --help are understood)\n",
                         argv[i]);
        line += ' ' + argument;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (AsksForHelp(argc, argv)) {
        PrintUsage();
        return 0;
    }
    ryq::InstallerOptions options;
    options.ownPath = platform::ModulePath();
    options.commandLine = CommandLine(argc, argv);
    return ryq::RunInstaller(options);
}
