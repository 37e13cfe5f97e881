// The crash handlers: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT
// (abort) on an alternate signal stack, and the std::terminate handler. Each
// reports the crash and then ends the process with the crash's own signal
// status.
//
// Threading: InstallCrashHandlers may be called from any thread, any number
// of times. The thread that installs the handlers gets its alternate stack
// then, and every thread started through pthread_create gets its own from the
// library's pthread_create (ThreadCreate.cpp), before anything else runs on
// it: platform::StartThread's threads, the thread base's, any std::thread, a
// library's threads and raw pthreads alike. Left without one: the threads the
// C library starts for itself (SIGEV_THREAD timer and notification threads),
// the threads of a program that loads the library with dlopen, and, under a
// sanitizer runtime, every thread the runtime gives none (AddressSanitizer
// gives each thread one of its own; ThreadSanitizer none). A stack is
// unmapped when its thread ends.
#pragma once

#include "reporter/Quibb.h"

namespace quibb {

// Installs the handlers again (the last installer of a handler wins) and
// returns the SIGSEGV handler in place before, or null for none. Under a
// sanitizer or a fuzzer runtime, the signals that runtime handles are left to
// it, since it reports them better than a frame-pointer walk could.
QuibbFilter InstallCrashHandlers();

// Gives the calling thread an alternate signal stack unless it has one, so
// that a stack overflow can still be reported.
void GiveThreadAlternateStack();

// True when the library handles signal (it is one of the six and no
// sanitizer runtime kept it).
bool HandlesSignal(int signal);

}  // namespace quibb
