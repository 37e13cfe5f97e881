// A library that a crash test preloads into corvane: the first thread that the program's main
// thread starts, the hub's main thread, gets a small stack and runs into a stack overflow at its
// first socket() call, with the thread's start and the hub's start-up below it on the stack.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using OpenSocket = int (*)(int, int, int);

// Small enough that the overflow's frames leave room in the report for the frames below them.
constexpr std::size_t kHubStackSize = 256 * 1024;

std::atomic<bool> g_hubStarted{false};
thread_local bool t_isHubThread = false;

struct Start {
    void* (*routine)(void*);
    void* argument;
};

void* StartHubThread(void* started) {
    Start start = *static_cast<Start*>(started);
    std::free(started);
    t_isHubThread = true;
    return start.routine(start.argument);
}

// Each call keeps a frame of its own until the stack runs out.
[[gnu::noinline]] int Recurse(volatile int* depth) {
    volatile char frame[2048];
    frame[0] = static_cast<char>(*depth);
    *depth = *depth + 1;
    if (*depth < 0)
        return frame[0];
    return Recurse(depth) + frame[0];
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) noexcept {
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (gettid() != getpid() || g_hubStarted.exchange(true))
        return next(thread, attributes, routine, argument);
    auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
    if (start == nullptr)
        return EAGAIN;
    *start = Start{routine, argument};
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, kHubStackSize);
    int created = next(thread, &small, StartHubThread, start);
    pthread_attr_destroy(&small);
    if (created != 0)
        std::free(start);
    return created;
}

extern "C" int socket(int domain, int type, int protocol) noexcept {
    static const OpenSocket next = reinterpret_cast<OpenSocket>(dlsym(RTLD_NEXT, "socket"));
    // Once only: the crash report's own write to the system log opens a socket too.
    if (t_isHubThread) {
        t_isHubThread = false;
        volatile int depth = 0;
        Recurse(&depth);
    }
    return next(domain, type, protocol);
}
