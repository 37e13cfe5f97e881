// The running processes as `findproc` and `killproc` see them: each with its
// id and image name, and the matching of their names against a script's
// pattern.
#pragma once

#include "platform/Processes.h"

#include <string>
#include <string_view>
#include <vector>

namespace ryq {

struct ProcessRow {
    platform::ProcessId id = 0;
    // The program file's name with ".exe" appended, as process lists name
    // images on the installer's home platform; the program's own name without
    // it is matched too.
    std::string imageName;
};

// Every process this one can see.
std::vector<ProcessRow> ReadProcessTable();

// Whether text matches pattern without regard to case: '*' any run of
// characters, '?' any one, "[...]" one of a set that may hold ranges such as
// a-z; any other character stands for itself.
bool MatchesPattern(std::string_view pattern, std::string_view text);

// Whether a row matches: its image name, or that name without its extension.
bool RowMatches(std::string_view pattern, const ProcessRow& row);

using platform::EndHow;

// Ends every process that matches pattern, never this process nor its
// parent; true when at least one was ended.
bool EndMatchingProcesses(std::string_view pattern, EndHow how);

}  // namespace ryq
