// The installer program's run: console mode and its log, the setup script
// read from the installer's own archive, and the script run with every
// operator. Messages that the installer shows in a message box go to standard
// error as "CAPTION: TEXT" lines.
#pragma once

#include <string>
#include <vector>

namespace ryq {

// Exit codes of the installer: it ran the script (whatever the script did,
// quit included), or it could not read the script whole or the script was cut
// short (its text ends inside a string or procedure, or a limit stopped it).
inline constexpr int kInstallerRan = 0;
inline constexpr int kInstallerFailed = 1;

// The caption of the installer's own messages.
inline constexpr const char* kInstallerCaption = "RYQ Installer";

// The script's entry at the archive's root.
inline constexpr const char* kSetupEntry = "setup.ryq";

struct InstallerOptions {
    // The installer's own file, which holds its archive.
    std::string ownPath;
    // The whole command line, program name included.
    std::string commandLine;
};

// Whether console mode is asked for: "-console" anywhere in the command line
// (case-sensitive, also inside a longer word), or a marker file named like
// the installer with ".console" appended.
bool WantsConsole(const InstallerOptions& options);

// Runs the installer: the exit code.
int RunInstaller(const InstallerOptions& options);

}  // namespace ryq
