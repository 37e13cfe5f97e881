// Opening documents with a program through posix_spawnp.
#include "platform/ShellOpen.h"

#include "platform/ThreadStart.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace platform {

bool OpenWithProgram(const std::string& program, const std::string& target) {
    std::string programCopy = program, targetCopy = target;
    char* arguments[] = {programCopy.data(), targetCopy.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return false;
    // Collect the program's end in the background, so it leaves no zombie.
    StartThread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

}  // namespace platform
