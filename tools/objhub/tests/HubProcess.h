// HubProcess: one objhub process in a network namespace, its standard input and output joined to
// the test. Every wait is bounded.
#pragma once

#include "testing/ChildProcess.h"

#include <chrono>
#include <string>
#include <vector>

namespace objhub_test {

class HubProcess : public testing_support::ChildProcess {
public:
    // Starts the program in the namespace with the arguments.
    HubProcess(const std::string& space, const std::vector<std::string>& arguments);

    // Sends "list" and returns the lines of the answer before "end".
    std::vector<std::string> List(std::chrono::milliseconds bound);
};

// The objhub program of this build.
std::string ObjhubProgram();

}  // namespace objhub_test
