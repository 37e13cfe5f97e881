// The crash handlers: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT
// (abort) on an alternate signal stack, and the std::terminate handler. Each
// reports the crash and then ends the process with the crash's own signal
// status.
//
// Threading: InstallCrashHandlers may be called from any thread, any number
// of times. Every thread our code starts gets its alternate stack from the
// thread-start hook (platform::StartThread), and every other thread started
// through pthread_create from the library's own pthread_create
// (ThreadCreate.cpp); it is unmapped when the thread ends.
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
