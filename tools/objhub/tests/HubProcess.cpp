// HubProcess: starting objhub in a namespace and asking it for the hubs it knows.
#include "HubProcess.h"

namespace objhub_test {

namespace {

// The program path comes first, then the arguments unchanged.
std::vector<std::string> ObjhubCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{ObjhubProgram()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

}  // namespace

// TOVRA_BIN_DIR is fixed when the tests are built.
std::string ObjhubProgram() { return std::string(TOVRA_BIN_DIR) + "/objhub"; }

HubProcess::HubProcess(const std::string& space, const std::vector<std::string>& arguments)
    : ChildProcess(ObjhubCommand(arguments), {.networkNamespace = space, .environment = {}}) {}

std::vector<std::string> HubProcess::List(std::chrono::milliseconds bound) {
    std::vector<std::string> hosts;
    // If sending fails, the result is an empty list.
    if (!Send("list"))
        return hosts;
    for (;;) {
        // The predicate accepts only "host " lines and "end", so up, down and trace lines do not
        // end the wait.
        const std::string line = WaitForLine(
            [](const std::string& text) { return text.rfind("host ", 0) == 0 || text == "end"; }, bound);
        // An empty result from a wait with no match also ends the list. The bound applies to each
        // wait, not to the whole answer.
        if (line.empty() || line == "end")
            return hosts;
        hosts.push_back(line);
    }
}

}  // namespace objhub_test
