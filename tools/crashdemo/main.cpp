// crashdemo KIND: crashes in the way KIND names, with QUIBB loaded, so that
// its report can be seen in the event log (and on stderr with QUIBB=1).
// The faults are raised with single machine instructions, so that neither
// the compiler nor a sanitizer turns them into something else first. A stack
// overflow runs on the main thread or on a thread started in one of the ways
// the programs start theirs.
#include "foundation/AppThread.h"
#include "platform/ThreadStart.h"
#include "reporter/Quibb.h"

#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reached only when a crash did not end the process. Calling it also gives
// each crash function a frame of its own, so the walk shows its caller.
[[gnu::noinline]] void Survived(const char* kind) {
    std::fprintf(stderr, "crashdemo: %s did not end the process\n", kind);
}

[[gnu::noinline]] void DivideByZero() {
#if defined(__x86_64__)
    int low = 1;
    int high = 0;
    int divisor = 0;
    asm volatile("idivl %2" : "+a"(low), "+d"(high) : "c"(divisor));
    Survived("divzero");
#else
#error "crashdemo raises its faults with x86-64 instructions"
#endif
}

[[gnu::noinline]] void AccessViolation() {
    unsigned long address = 0x10;
    asm volatile("movl $0, (%0)" : : "r"(address) : "memory");
    Survived("segv");
}

[[gnu::noinline]] void IllegalInstruction() {
    asm volatile("ud2");
    Survived("illegal");
}

// Each call keeps a frame of its own until the stack runs out.
[[gnu::noinline]] int Recurse(volatile int* depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(*depth);
    *depth = *depth + 1;
    if (*depth < 0)
        return frame[0];
    return Recurse(depth) + frame[0];
}

[[gnu::noinline]] void StackOverflow() {
    volatile int depth = 0;
    Recurse(&depth);
    Survived("stackoverflow");
}

// A stack overflow on a thread of the thread base, as the hub's workers run.
[[gnu::noinline]] void StackOverflowOnThreadBase() {
    CThreadWrapper thread(
        [](void*) -> uint32_t {
            StackOverflow();
            return 0;
        },
        nullptr, 0);
    thread.Resume();
    thread.Join();
}

// A stack overflow on a thread started as the programs start every other
// thread of theirs (the hub's main thread, the telnet trace writer, the
// servers' threads).
[[gnu::noinline]] void StackOverflowOnProgramThread() { platform::StartThread(StackOverflow).join(); }

// A stack overflow on a thread started with pthread_create, as a library
// would start one: nothing of the project ran at its start.
[[gnu::noinline]] void StackOverflowOnRawThread() {
    pthread_t thread;
    if (pthread_create(
            &thread, nullptr,
            [](void*) -> void* {
                StackOverflow();
                return nullptr;
            },
            nullptr) != 0)
        return;
    pthread_join(thread, nullptr);
}

[[gnu::noinline]] void PrivilegedInstruction() {
    asm volatile("hlt");
    Survived("privileged");
}

[[gnu::noinline]] void Abort() { std::abort(); }

[[gnu::noinline]] void FailAssertion() {
    VerboseAssert(__FILE__, __LINE__);
    Survived("assert");
}

struct Kind {
    const char* name;
    void (*crash)();
};

constexpr Kind kKinds[] = {
    {"divzero", DivideByZero},
    {"segv", AccessViolation},
    {"stackoverflow", StackOverflow},
    {"stackoverflow-threadbase", StackOverflowOnThreadBase},
    {"stackoverflow-thread", StackOverflowOnProgramThread},
    {"stackoverflow-pthread", StackOverflowOnRawThread},
    {"illegal", IllegalInstruction},
    {"privileged", PrivilegedInstruction},
    {"abort", Abort},
    {"assert", FailAssertion},
};

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: crashdemo divzero|segv|stackoverflow|stackoverflow-threadbase|stackoverflow-thread|"
                 "stackoverflow-pthread|illegal|privileged|abort|assert\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc == 2) {
        for (const Kind& kind : kKinds) {
            if (std::strcmp(argv[1], kind.name) != 0)
                continue;
            kind.crash();
            return 1;
        }
    }
    PrintUsage(stderr);
    return 2;
}
