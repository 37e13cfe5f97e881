// ryq: the installer. Runs the setup script carried in the archive appended
// to its own file.
#include "installer/ryq/Installer.h"
#include "platform/Paths.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: ryq [-console]\n"
                    "Runs the setup script \"setup.ryq\" from the archive appended to this program's file.\n"
                    "-console (or a file named like the program with \".console\" appended) also writes\n"
                    "the script's output to a log named like the program with \".log\" appended.\n"
                    "Exit status: 0 when the script ran, 1 when it could not be read.\n");
        return 0;
    }
    ryq::InstallerOptions options;
    options.ownPath = platform::ModulePath();
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            options.commandLine += ' ';
        options.commandLine += argv[i];
    }
    return ryq::RunInstaller(options);
}
