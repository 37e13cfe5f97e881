// ryq: the installer. Runs the setup script carried in the archive appended
// to its own file.
#include "installer/ryq/Installer.h"
#include "platform/Paths.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kExitUsage = 2;

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: ryq [-console]\n"
                 "Runs the setup script \"setup.ryq\" from the archive appended to this program's file.\n"
                 "-console (or a file named like the program with \".console\" appended) also writes\n"
                 "the script's output to a log named like the program with \".log\" appended.\n"
                 "Exit status: 0 when the script ran, 1 when it could not be read, 2 for an argument\n"
                 "other than -console.\n");
}

bool IsHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// An argument that holds "-console" anywhere asks for the console; nothing else is understood.
bool IsConsoleOption(const std::string& argument) { return argument.find("-console") != std::string::npos; }

}  // namespace

int main(int argc, char** argv) {
    ryq::InstallerOptions options;
    options.ownPath = platform::ModulePath();
    options.commandLine = argv[0];
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (IsHelp(argument)) {
            PrintUsage(stdout);
            return 0;
        }
        if (!IsConsoleOption(argument)) {
            std::fprintf(stderr, "ryq: unknown argument `%s`\n", argument.c_str());
            PrintUsage(stderr);
            return kExitUsage;
        }
        options.commandLine += ' ' + argument;
    }
    return ryq::RunInstaller(options);
}
