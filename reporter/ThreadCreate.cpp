// pthread_create, taken over so that every thread started through it (ours,
// a library's, a program's raw pthread) gets its alternate signal stack
// before anything else runs on it.
//
// The definition here takes the place of the C library's for every call that
// goes through the dynamic symbol (std::thread, other libraries, the program
// itself), as long as this library comes before the C library in the
// program's lookup order, which it does when the program links it. Threads
// the C library starts for itself (timer and notification helpers) do not
// call through the symbol and stay without one. Under a sanitizer runtime,
// which takes over pthread_create itself and gives each thread a stack of
// its own, nothing is taken over.
#include "reporter/CrashHandlers.h"
#include "reporter/SanitizerRuntime.h"

#include <dlfcn.h>
#include <pthread.h>
#include <cerrno>
#include <cstdlib>

#if !defined(QUIBB_SANITIZER_RUNTIME)

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct Start {
    void* (*routine)(void*);
    void* argument;
};

void* StartWithAlternateStack(void* started) {
    Start start = *static_cast<Start*>(started);
    std::free(started);
    quibb::GiveThreadAlternateStack();
    return start.routine(start.argument);
}

// The C library's pthread_create, the next definition after this one.
Create NextCreate() {
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                             void* (*routine)(void*), void* argument) noexcept {
    Create next = NextCreate();
    if (next == nullptr)
        return EAGAIN;
    auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
    if (start == nullptr)
        return EAGAIN;
    *start = Start{routine, argument};
    int created = next(thread, attributes, StartWithAlternateStack, start);
    if (created != 0)
        std::free(start);
    return created;
}

#endif
