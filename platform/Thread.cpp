// Thread names through pthread_setname_np and pthread_getname_np.
#include "platform/Thread.h"

#include <pthread.h>

#include <cstring>

namespace platform {

bool SetCurrentThreadName(const char* name) {
    if (name == nullptr)
        return false;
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

}  // namespace platform
