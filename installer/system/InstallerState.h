// What the system operators share with the installer program for one run.
#pragma once

#include <string>

namespace ryq {

struct InstallerState {
    // The installer's own file on this system, which holds its archive;
    // `renamearchive` moves the file and changes this.
    std::string ownPath;
};

class Interpreter;

// The operators that work on the system, by family.
void AddArchiveOperators(Interpreter& interpreter, InstallerState& state);
void AddFileOperators(Interpreter& interpreter);
void AddPathOperators(Interpreter& interpreter);
void AddProgramOperators(Interpreter& interpreter);
void AddProcessOperators(Interpreter& interpreter);
void AddRegistryOperators(Interpreter& interpreter);
void AddSystemStateOperators(Interpreter& interpreter, InstallerState& state);

// Every operator of the installer: the computing ones and those above.
void AddInstallerOperators(Interpreter& interpreter, InstallerState& state);

}  // namespace ryq
