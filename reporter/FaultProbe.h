// Runs a piece of work so that a memory fault inside it (a module file cut
// short while it is mapped) ends the work instead of the process.
//
// Threading: per thread; each thread has its own probe. Works only while the
// library's handlers own SIGSEGV and SIGBUS: the handler hands a fault in a
// probe back to it.
#pragma once

namespace quibb {

// Runs work(context); false when a fault ended it early.
[[nodiscard]] bool RunGuarded(void (*work)(void* context), void* context);

// Called by the crash handler first: when the calling thread is inside
// RunGuarded and signal is a memory fault, leaves the handler and returns
// false from RunGuarded. Returns only when there is no probe to hand to.
void ResumeGuardedWork(int signal);

}  // namespace quibb
