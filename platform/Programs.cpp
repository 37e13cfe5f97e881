// Starting and waiting for programs with posix_spawnp and waitpid.
#include "platform/Programs.h"

#include <cerrno>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

ProcessId StartProgram(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return kNoProcess;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = kNoProcess;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return kNoProcess;
    return child;
}

bool WaitForProgram(ProcessId child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool IsRunnableFile(const std::string& nativePath) { return ::access(nativePath.c_str(), X_OK) == 0; }

}  // namespace platform
