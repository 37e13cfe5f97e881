// Runs a program to its end for a test and keeps what it wrote to standard output and standard
// error apart. The wait is bounded: a program that does not end in time is killed and reported
// with exit code -1.
#pragma once

#include "platform/Programs.h"

#include <chrono>
#include <string>
#include <vector>

namespace ryq::testing {

using ProgramResult = platform::ProgramOutput;

// Starts command[0] (a path) with the rest as arguments, in this process's environment.
inline ProgramResult RunProgram(const std::vector<std::string>& command,
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return platform::RunProgramForOutput(command, limit);
}

}  // namespace ryq::testing
