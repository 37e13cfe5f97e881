// regtool: query, set, delete, import and export settings registry values from the command line.
#include "tools/regtool/RegTool.h"

#include <iostream>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = regtool::Run(arguments, std::cout, std::cerr);
    std::cout.flush();
    return std::cout.good() ? status : 1;
}
