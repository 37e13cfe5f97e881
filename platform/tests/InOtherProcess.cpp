// Runs a change in a child process, as another program using the registry would.
#include "platform/tests/InOtherProcess.h"

#include <sys/wait.h>
#include <unistd.h>

namespace platform {

bool InOtherProcess(const std::function<bool()>& change) {
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(change() ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
