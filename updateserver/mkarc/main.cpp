// mkarc: packs files into an archive appended to a copy of a program.
#include "updateserver/mkarc/MkArc.h"

#include <iostream>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = mkarc::Run(arguments, std::cout, std::cerr);
    std::cout.flush();
    return std::cout.good() ? status : 1;
}
