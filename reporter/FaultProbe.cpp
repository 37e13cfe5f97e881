// The fault probe.
#include "reporter/FaultProbe.h"

#include <csetjmp>
#include <csignal>

namespace quibb {

namespace {

// Initial-exec so that reading it in a signal handler never allocates.
[[gnu::tls_model("initial-exec")]] thread_local sigjmp_buf* t_probe = nullptr;

}  // namespace

bool RunGuarded(void (*work)(void* context), void* context) {
    sigjmp_buf probe;
    sigjmp_buf* outer = t_probe;
    if (sigsetjmp(probe, 1) != 0) {
        t_probe = outer;
        return false;
    }
    t_probe = &probe;
    work(context);
    t_probe = outer;
    return true;
}

void ResumeGuardedWork(int signal) {
    if (t_probe == nullptr || (signal != SIGSEGV && signal != SIGBUS))
        return;
    siglongjmp(*t_probe, 1);
}

}  // namespace quibb
