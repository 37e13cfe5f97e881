/* The exports of QUIBB, the crash and assertion reporter library (libquibb.so).
 *
 * Loading the library installs its crash handlers: SIGSEGV, SIGBUS, SIGFPE,
 * SIGILL, SIGTRAP and SIGABRT (abort), each on a per-thread alternate signal
 * stack, and a std::terminate handler. A crash or a failed assertion writes one report (what
 * happened, then the call stack with module, source file, function and line of
 * every frame) to the event log under the source "Tovra Hub". The report goes
 * to stderr as well when the environment variable QUIBB holds a number other
 * than 0 (the person at the machine asked to see it; there is no dialog, so
 * the process then ends as it would without one), and when the event log
 * refused it. A crash ends the process with the crash's own signal.
 *
 * Threading: both functions may be called from any thread; reports are
 * serialised by the library's report lock.
 */
#ifndef TOVRA_REPORTER_QUIBB_H
#define TOVRA_REPORTER_QUIBB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A crash filter: the handler that a fatal signal reaches. It has the shape of
 * an SA_SIGINFO handler; info and context are the siginfo_t and ucontext_t of
 * the signal. */
typedef void (*QuibbFilter)(int signal, void* info, void* context);

/* Installs the library's crash handlers as the process's handlers again (so the
 * last installer wins) and returns the SIGSEGV handler that was in place
 * before, or null when there was none. The library never calls it. Any number
 * of calls is harmless. */
QuibbFilter InitStackTraceLibrary(void);

/* Reports a failed assertion at file and line, with the call stack from the
 * caller of VerboseAssert, then ends the process with exit status 1 through
 * exit(), so the registered exit handlers run. */
void VerboseAssert(const char* file, int32_t line);

#ifdef __cplusplus
}
#endif

#endif /* TOVRA_REPORTER_QUIBB_H */
