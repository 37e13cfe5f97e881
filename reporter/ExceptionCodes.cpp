// The exception-name table and the mapping of fatal signals onto its codes.
#include "reporter/ExceptionCodes.h"

namespace quibb {

namespace {

struct ExceptionRow {
    std::uint32_t code;
    const char* name;
};

// Searched in this order.
constexpr ExceptionRow kExceptionNames[] = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},     {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},           {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"}, {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},   {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},         {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},        {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},  {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},   {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},  {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},     {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
};

// How far from the stack pointer an access fault still counts as running
// into the end of the stack.
constexpr std::uintptr_t kStackOverflowReach = 64 * 1024;

bool IsNearStackPointer(const void* address, std::uintptr_t stackPointer) {
    auto fault = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t distance = fault > stackPointer ? fault - stackPointer : stackPointer - fault;
    return distance <= kStackOverflowReach;
}

std::uint32_t FloatingPointCode(int code) {
    switch (code) {
    case FPE_INTDIV:
        return kIntDivideByZero;
    case FPE_INTOVF:
        return kIntOverflow;
    case FPE_FLTDIV:
        return kFltDivideByZero;
    case FPE_FLTOVF:
        return kFltOverflow;
    case FPE_FLTUND:
        return kFltUnderflow;
    case FPE_FLTRES:
        return kFltInexactResult;
    case FPE_FLTSUB:
        return kArrayBoundsExceeded;
    default:
        return kFltInvalidOperation;
    }
}

// Prefixes of x86-64 instructions: segments, operand and address size, lock
// and repeat (REX prefixes are 0x40 to 0x4F).
constexpr std::uint8_t kPrefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};

// One-byte opcodes that only the kernel may run: hlt, cli, sti, in and out
// (with a port number and through dx), ins and outs.
constexpr std::uint8_t kPrivilegedOpcodes[] = {0xF4, 0xFA, 0xFB, 0xE4, 0xE5, 0xE6, 0xE7, 0xEC,
                                               0xED, 0xEE, 0xEF, 0x6C, 0x6D, 0x6E, 0x6F};

// Opcodes after 0x0F that only the kernel may run: clts, sysret, invd,
// wbinvd, moves to and from control and debug registers, wrmsr, rdmsr, rdpmc,
// sysexit.
constexpr std::uint8_t kPrivilegedTwoByteOpcodes[] = {0x06, 0x07, 0x08, 0x09, 0x20, 0x21,
                                                      0x22, 0x23, 0x30, 0x32, 0x33, 0x35};

template <std::size_t N>
bool Contains(const std::uint8_t (&set)[N], std::uint8_t byte) {
    for (std::uint8_t member : set) {
        if (member == byte)
            return true;
    }
    return false;
}

// Whether the x86-64 instruction in bytes is one that only the kernel may run
// (the processor raises a general protection fault for it in user mode).
bool IsPrivilegedInstruction(const std::uint8_t* bytes, std::size_t length) {
    std::size_t at = 0;
    while (at < length && (Contains(kPrefixes, bytes[at]) || (bytes[at] & 0xF0) == 0x40))
        ++at;
    if (at >= length)
        return false;
    if (bytes[at] != 0x0F)
        return Contains(kPrivilegedOpcodes, bytes[at]);
    if (at + 1 >= length)
        return false;
    const std::uint8_t second = bytes[at + 1];
    if (second != 0x00 && second != 0x01)
        return Contains(kPrivilegedTwoByteOpcodes, second);
    if (at + 2 >= length)
        return false;
    const std::uint8_t modrm = bytes[at + 2];
    const unsigned reg = (modrm >> 3) & 7;
    const bool memory = (modrm >> 6) != 3;
    if (second == 0x00)
        return reg == 2 || reg == 3;  // lldt, ltr
    // lgdt, lidt, invlpg (memory forms), lmsw, swapgs
    return (memory && (reg == 2 || reg == 3 || reg == 7)) || reg == 6 || modrm == 0xF8;
}

}  // namespace

const char* ExceptionName(std::uint32_t code) {
    for (const ExceptionRow& row : kExceptionNames) {
        if (row.code == code)
            return row.name;
    }
    return nullptr;
}

std::uint32_t ExceptionCodeOf(int signal, const siginfo_t& info, std::uintptr_t stackPointer,
                              const std::uint8_t* instruction, std::size_t length) {
    switch (signal) {
    case SIGSEGV:
        if ((info.si_code == SEGV_MAPERR || info.si_code == SEGV_ACCERR) &&
            IsNearStackPointer(info.si_addr, stackPointer))
            return kStackOverflow;
        // A general protection fault: a privileged instruction, or an access
        // the processor refuses (an address outside the canonical range).
        if (info.si_code == SI_KERNEL && IsPrivilegedInstruction(instruction, length))
            return kPrivInstruction;
        return kAccessViolation;
    case SIGBUS:
        return info.si_code == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
    case SIGFPE:
        return FloatingPointCode(info.si_code);
    case SIGILL:
        return info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG ? kPrivInstruction : kIllegalInstruction;
    case SIGTRAP:
        return info.si_code == TRAP_TRACE ? kSingleStep : kBreakpoint;
    case SIGABRT:
        return kFatalAppExit;
    default:
        return kAccessViolation;
    }
}

}  // namespace quibb
