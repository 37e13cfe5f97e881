// The system's count of a thread's waits for a processor (its schedstat).
#include "testing/RunQueueWait.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace testing_support {

// gettid gives the kernel's thread id, the number that names the thread's folder under
// /proc/self/task.
int CurrentThreadSystemId() { return static_cast<int>(::gettid()); }

std::chrono::nanoseconds RunQueueWait(int systemThreadId) {
    const std::string path = "/proc/self/task/" + std::to_string(systemThreadId) + "/schedstat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return std::chrono::nanoseconds::zero();
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    // The file's second field is the time spent waiting on a run queue, in nanoseconds; when fewer
    // than two fields parse, zero is returned.
    return std::chrono::nanoseconds(read == 2 ? static_cast<long long>(waiting) : 0);
}

}  // namespace testing_support
