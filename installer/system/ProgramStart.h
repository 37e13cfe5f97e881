// The programs a setup script names: command lines split as the installer's
// home platform splits them, program files found by script path or on the
// search path, and the configured opener for files that are not programs
// (platform/Programs.h starts them).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ryq {

// Arguments of a command line: split at white space, double quotes grouping
// (the quotes themselves dropped), a backslash before a quote making it an
// ordinary character.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Where a script's program lives: a bare name as it stands (found on the
// search path when started), a path mapped as script paths are; none when refused.
std::optional<std::string> ProgramFile(std::string_view scriptFile);

// The program that opens files that are not programs: $TOVRA_OPENER, else xdg-open.
std::string Opener();

// The command that carries out verb ("open", or empty) on file with params:
// the file itself when it is a program, else the opener with the file. None
// for another verb, a file that is refused, or a path that does not exist.
std::optional<std::vector<std::string>> ShellCommand(std::string_view file, std::string_view params,
                                                     std::string_view verb);

}  // namespace ryq
