// The two reports the library writes: an unhandled exception and a failed
// assertion. Each composes its text, writes it to the event log under the
// source "Tovra Hub" and, where the person at the machine asked for it (the
// QUIBB environment variable holds a non-zero number) or the event log
// refused it, to stderr.
//
// Threading: any thread; reports are serialised by the report lock, which is
// recursive for its holder. Safe inside a signal handler.
#pragma once

#include <cstdint>

namespace quibb {

inline constexpr const char* kEventSource = "Tovra Hub";
inline constexpr std::uint16_t kAssertionCategory = 1;
inline constexpr std::uint16_t kExceptionCategory = 2;
inline constexpr std::uint32_t kAssertionEventId = 0xC0000100;
inline constexpr std::uint32_t kExceptionEventId = 0xC0000101;

// Reports exception code with the call stack from framePointer, the faulting
// instruction at firstAddress written first (0: none).
void ReportException(std::uint32_t code, std::uintptr_t framePointer, std::uintptr_t firstAddress);

// Reports a failed assertion at file and line with the call stack from
// framePointer, then ends the process with exit(1). The report lock stays
// held, so another thread's report waits for the end.
[[noreturn]] void ReportAssertion(const char* file, std::int32_t line, std::uintptr_t framePointer);

// Unmaps the module file the last report read (an exit handler).
void CloseModuleFiles();

// True when the variable QUIBB holds a number other than 0, read as atoi
// would (leading blanks and a sign allowed; text after the digits ignored).
bool ReportToConsoleRequested();

}  // namespace quibb
