// What the shell's tests run commands with: an output that keeps the text, a
// session-like context with its own repeat table, and the hub interpreter.
#pragma once

#include <string>

#include "TelnetServer/tests/TableContext.h"
#include "TelnetServer/tests/TextOutput.h"
#include "shell/CommandInterpreter.h"

class ShellTestContext {
public:
    // Runs the line and returns what it wrote.
    std::string Run(const std::string& line) {
        lastResult = HubInterpreter().ExecuteLine(context, output, line.c_str());
        return output.Take();
    }

    TextOutput output;
    TableContext context{output};
    bool lastResult = true;
};
