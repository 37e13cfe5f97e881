// Runs a program to its end for a test and keeps what it wrote to standard
// output and standard error apart. The wait is bounded: a program that does
// not end in time is killed and reported with exit code -1.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ryq::testing {

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not end by itself in time or could not start
    std::string output;
    std::string errors;
};

// Starts command[0] (a path) with the rest as arguments, in this process's environment.
ProgramResult RunProgram(const std::vector<std::string>& command,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace ryq::testing
