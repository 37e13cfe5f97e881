// simnet: drives the simulated telephone network's far end over its loopback control channel.
#include "tools/simnet/SimnetCommand.h"

#include <iostream>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = simnet::Run(arguments, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
