// The crash handlers and the per-thread alternate signal stacks.
#include "reporter/CrashHandlers.h"

#include "reporter/Demangle.h"
#include "reporter/ExceptionCodes.h"
#include "reporter/FaultProbe.h"
#include "reporter/Reports.h"
#include "reporter/SanitizerRuntime.h"

#include <sys/mman.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace quibb {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr std::size_t kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// Room for a report's walk and event-log write, with plenty to spare, and
// for the demangler's work arrays on the longest name it is handed.
constexpr std::size_t kAlternateStackSize = 128 * 1024 + DemanglerStack(kMaxDemangledName);

// Which of kFatalSignals the library handles; decided once.
std::once_flag g_decided;
std::atomic<bool> g_handled[kSignalCount] = {};

// A thread's alternate signal stack, with a guard page below it.
struct AlternateStack {
    void* mapping = nullptr;
    std::size_t size = 0;
    void* stack = nullptr;

    ~AlternateStack() {
        if (mapping == nullptr)
            return;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(mapping, size);
    }
};

thread_local AlternateStack t_alternateStack;

// Set while the thread writes a crash report, so that a fault inside the
// report ends the process instead of starting another report.
[[gnu::tls_model("initial-exec")]] thread_local bool t_reporting = false;

struct InterruptedState {
    std::uintptr_t instruction;
    std::uintptr_t framePointer;
    std::uintptr_t stackPointer;
};

InterruptedState StateOf(const void* context) {
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return {static_cast<std::uintptr_t>(machine->gregs[REG_RIP]), static_cast<std::uintptr_t>(machine->gregs[REG_RBP]),
            static_cast<std::uintptr_t>(machine->gregs[REG_RSP])};
#elif defined(__aarch64__)
    return {machine->pc, machine->regs[29], machine->sp};
#else
#error "the crash handler reads registers of x86-64 and AArch64 only"
#endif
}

// Ends the process by signal with its default action, so that the parent
// sees the crash's own status.
[[noreturn]] void DieBySignal(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// Copies the first bytes of the instruction at address into bytes, as many as
// can be read (a read through the kernel, so an unreadable address faults
// nothing; one piece per byte, as the kernel stops at the first piece it
// cannot read whole); returns how many.
std::size_t ReadInstruction(std::uintptr_t address, std::uint8_t (&bytes)[kMaxInstructionLength]) {
    iovec local{bytes, sizeof bytes};
    iovec remote[kMaxInstructionLength];
    for (std::size_t i = 0; i < kMaxInstructionLength; ++i)
        remote[i] = iovec{reinterpret_cast<void*>(address + i), 1};
    ssize_t count = process_vm_readv(getpid(), &local, 1, remote, kMaxInstructionLength, 0);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    ResumeGuardedWork(signal);
    if (t_reporting)
        DieBySignal(signal);
    t_reporting = true;
    InterruptedState state = StateOf(context);
    std::uint8_t instruction[kMaxInstructionLength] = {};
    std::size_t length = ReadInstruction(state.instruction, instruction);
    ReportException(ExceptionCodeOf(signal, *info, state.stackPointer, instruction, length), state.framePointer,
                    state.instruction);
    DieBySignal(signal);
}

[[noreturn]] void OnTerminate() {
    if (!t_reporting) {
        t_reporting = true;
        ReportException(kUnhandledCppException, reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)), 0);
    }
    std::abort();
}

// Defined only by a libFuzzer target: there the fuzzer's own handlers save the input that crashed.
extern "C" [[gnu::weak]] int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

bool InFuzzTarget() { return &LLVMFuzzerTestOneInput != nullptr; }

#if defined(QUIBB_SANITIZER_RUNTIME)
bool HasHandler(int signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0)
        return false;
    if ((current.sa_flags & SA_SIGINFO) != 0)
        return current.sa_sigaction != nullptr;
    return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}
#endif

void DecideSignals() {
    for (std::size_t i = 0; i < kSignalCount; ++i) {
#if defined(QUIBB_SANITIZER_RUNTIME)
        bool handled = !InFuzzTarget() && !HasHandler(kFatalSignals[i]);
#else
        bool handled = !InFuzzTarget();
#endif
        g_handled[i].store(handled);
    }
}

// The handler of action as a filter (through the generic function pointer
// type, since the shapes differ); null for the default and for ignoring.
QuibbFilter AsFilter(const struct sigaction& action) {
    using Generic = void (*)();
    if ((action.sa_flags & SA_SIGINFO) != 0)
        return reinterpret_cast<QuibbFilter>(reinterpret_cast<Generic>(action.sa_sigaction));
    if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)
        return nullptr;
    return reinterpret_cast<QuibbFilter>(reinterpret_cast<Generic>(action.sa_handler));
}

}  // namespace

bool HandlesSignal(int signal) {
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (kFatalSignals[i] == signal)
            return g_handled[i].load();
    }
    return false;
}

QuibbFilter InstallCrashHandlers() {
    std::call_once(g_decided, DecideSignals);
    GiveThreadAlternateStack();
    QuibbFilter previous = nullptr;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction before {};
        if (!g_handled[i].load()) {
            if (sigaction(kFatalSignals[i], nullptr, &before) == 0 && kFatalSignals[i] == SIGSEGV)
                previous = AsFilter(before);
            continue;
        }
        struct sigaction handler {};
        handler.sa_sigaction = OnFatalSignal;
        handler.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&handler.sa_mask);
        if (sigaction(kFatalSignals[i], &handler, &before) == 0 && kFatalSignals[i] == SIGSEGV)
            previous = AsFilter(before);
    }
    std::set_terminate(OnTerminate);
    return previous;
}

void GiveThreadAlternateStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return;
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t size = kAlternateStackSize + page;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    // A handler that overruns its stack hits the guard page instead of memory.
    mprotect(mapping, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = kAlternateStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, size);
        return;
    }
    t_alternateStack.mapping = mapping;
    t_alternateStack.size = size;
    t_alternateStack.stack = stack.ss_sp;
}

}  // namespace quibb
