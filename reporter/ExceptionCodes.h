// The exception codes that reports print, their names, and how a fatal signal
// maps onto them.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace quibb {

inline constexpr std::uint32_t kAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
inline constexpr std::uint32_t kBreakpoint = 0x80000003;
inline constexpr std::uint32_t kDatatypeMisalignment = 0x80000002;
inline constexpr std::uint32_t kFltDivideByZero = 0xC000008E;
inline constexpr std::uint32_t kFltInexactResult = 0xC000008F;
inline constexpr std::uint32_t kFltInvalidOperation = 0xC0000090;
inline constexpr std::uint32_t kFltOverflow = 0xC0000091;
inline constexpr std::uint32_t kFltUnderflow = 0xC0000093;
inline constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t kInPageError = 0xC0000006;
inline constexpr std::uint32_t kIntDivideByZero = 0xC0000094;
inline constexpr std::uint32_t kIntOverflow = 0xC0000095;
inline constexpr std::uint32_t kPrivInstruction = 0xC0000096;
inline constexpr std::uint32_t kSingleStep = 0x80000004;
inline constexpr std::uint32_t kStackOverflow = 0xC00000FD;
// An exception of the C++ runtime that nothing caught (std::terminate).
inline constexpr std::uint32_t kUnhandledCppException = 0xE06D7363;
// The program ended itself with abort().
inline constexpr std::uint32_t kFatalAppExit = 0x40000015;

// The most bytes an x86-64 instruction takes.
inline constexpr std::size_t kMaxInstructionLength = 15;

// The name the report prints for code, or null for a code outside the table.
const char* ExceptionName(std::uint32_t code);

// The exception code of a fatal signal. stackPointer is the interrupted
// thread's stack pointer: an access fault close to it is a stack overflow.
// instruction holds the first length bytes of the instruction that faulted
// (as many as could be read, up to kMaxInstructionLength): a general
// protection fault on a privileged instruction is told from one on a memory
// access by them.
std::uint32_t ExceptionCodeOf(int signal, const siginfo_t& info, std::uintptr_t stackPointer,
                              const std::uint8_t* instruction, std::size_t length);

}  // namespace quibb
