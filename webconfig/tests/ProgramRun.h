// Running a program (curl, regtool) from a test and collecting its standard
// output, with a bound on how long it may take; and sending raw bytes to a
// server that no well-behaved client would send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace webconfig_testing {

struct ProgramResult {
    int status = -1;  // the exit status; -1 when it was killed or took too long
    std::string output;
};

// Runs arguments[0] (found by path) with the rest as arguments; its standard
// error is left out. A program still running after `seconds` is killed.
ProgramResult RunProgram(const std::vector<std::string>& arguments, int seconds = 20);

// Connects to 127.0.0.1:port, sends `request`, and returns everything the
// server sends until it closes (or 10 s pass).
std::string SendRaw(std::uint16_t port, const std::string& request);

}  // namespace webconfig_testing
