// Running a program for a test.
#include "installer/testing/ProgramRun.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ryq::testing {

// Both output pipes are drained at once with poll so that a child filling one pipe cannot block
// while the other is being read. The loop ends when both streams reach end of file or when the
// time limit passes, and after that the child is always waited for.
ProgramResult RunProgram(const std::vector<std::string>& command, std::chrono::milliseconds limit) {
    ProgramResult result;
    int output[2];
    int errors[2];
    if (::pipe(output) != 0)
        return result;
    // If the second pipe cannot be made, the first pipe's ends are closed so no descriptor leaks.
    if (::pipe(errors) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the write ends become stdout and stderr, and the read ends are closed.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addclose(&actions, errors[0]);
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path. It returns an error number
    // rather than -1.
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(errors[1]);
    // The parent closed its write ends above so that read returns 0 once every holder of the
    // child's write ends has closed them.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd streams[2] = {{output[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    std::string* texts[2] = {&result.output, &result.errors};
    bool timedOut = false;
    for (int open = 2; started == 0 && open > 0;) {
        // duration_cast truncates toward zero, so less than 1 ms left counts as the time limit
        // being reached.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // A failed poll, such as one interrupted by a signal, is retried with the time left worked
        // out again.
        if (::poll(streams, 2, static_cast<int>(left.count())) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // poll skips entries with a negative fd, so a stream closed below takes no further
            // part.
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            char buffer[4096];
            // Both end of file (0) and a read error (-1) retire the stream.
            const ssize_t count = ::read(streams[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(count));
            } else {
                streams[i].fd = -1;
                --open;
            }
        }
    }
    ::close(output[0]);
    ::close(errors[0]);
    if (started != 0)
        return result;
    if (timedOut)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A timeout or a death by signal leaves exitCode at its default.
    if (!timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace ryq::testing
