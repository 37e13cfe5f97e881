// Thread names through pthread_setname_np and pthread_getname_np; processors
// through sched_getaffinity and sched_setaffinity.
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

namespace platform {

bool SetCurrentThreadName(const char* name) {
    if (name == nullptr)
        return false;
    // The zeroed array and a copy of at most 15 bytes keep a final NUL, so a 22-character name is
    // cut to its first 15 characters.
    char cut[kMaxThreadNameLength + 1] = {};
    std::strncpy(cut, name, kMaxThreadNameLength);
    return pthread_setname_np(pthread_self(), cut) == 0;
}

std::string CurrentThreadName() {
    char name[kMaxThreadNameLength + 1] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0)
        return {};
    return name;
}

std::vector<int> AllowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> processors;
    // When the mask cannot be read the list is empty, the same as having no processors.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return processors;
    // Every possible number is tested in turn, so the list comes out in ascending order.
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &set))
            processors.push_back(processor);
    }
    return processors;
}

bool KeepCurrentThreadOn(const std::vector<int>& processors) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int processor : processors) {
        // One number out of range refuses the whole list before anything is applied.
        if (processor < 0 || processor >= CPU_SETSIZE)
            return false;
        CPU_SET(processor, &set);
    }
    // An empty list is refused without calling the system; pid 0 means the calling thread.
    return !processors.empty() && sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace platform
