// ryqrun: runs one setup script with the interpreter and its computing
// operators, printing what the script prints; its exit status is the run code.
#include "installer/operators/ComputingOperators.h"
#include "installer/script/ConsoleHost.h"
#include "installer/script/Interpreter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

constexpr int kExitUnreadable = 4;

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: ryqrun SCRIPT\n"
                 "Runs the setup script SCRIPT (\"-\" for standard input) with the computing operators only\n"
                 "(no files, registry, processes or archive), under the installer's limits. Exit status: 0 when\n"
                 "the script ran to its end, 1 when an error or a limit stopped it, 2 after a top-level exit,\n"
                 "3 after quit, 4 when SCRIPT cannot be read or the command line is not understood.\n");
}

// Whether the command line names one script: a file, or "-" for standard input; an option is none.
bool IsOneScript(int argc, char** argv) { return argc == 2 && (argv[1][0] != '-' || std::strcmp(argv[1], "-") == 0); }

// Reads the script file at path; false, with the reason on standard error, when it is no file
// or cannot be read.
bool ReadScriptFile(const char* path, std::stringstream& script) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::fprintf(stderr, "ryqrun: cannot read %s: it is a folder, not a script\n", path);
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "ryqrun: cannot read %s: %s\n", path, std::strerror(errno));
        return false;
    }
    script << file.rdbuf();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return 0;
    }
    if (!IsOneScript(argc, argv)) {
        if (argc > 1 && argv[1][0] == '-')
            std::fprintf(stderr, "ryqrun: unknown option %s\n", argv[1]);
        PrintUsage(stderr);
        return kExitUnreadable;
    }
    std::stringstream script;
    if (std::strcmp(argv[1], "-") == 0) {
        script << std::cin.rdbuf();
    } else {
        if (!ReadScriptFile(argv[1], script))
            return kExitUnreadable;
    }
    ryq::ConsoleHost host;
    ryq::Interpreter interpreter(host, ryq::kSetupLimits);
    ryq::AddComputingOperators(interpreter);
    return interpreter.Run(script.str());
}
