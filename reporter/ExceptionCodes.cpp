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

}  // namespace

const char* ExceptionName(std::uint32_t code) {
    for (const ExceptionRow& row : kExceptionNames) {
        if (row.code == code)
            return row.name;
    }
    return nullptr;
}

std::uint32_t ExceptionCodeOf(int signal, const siginfo_t& info, std::uintptr_t stackPointer) {
    switch (signal) {
    case SIGSEGV:
        if ((info.si_code == SEGV_MAPERR || info.si_code == SEGV_ACCERR) &&
            IsNearStackPointer(info.si_addr, stackPointer))
            return kStackOverflow;
        return kAccessViolation;
    case SIGBUS:
        return info.si_code == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
    case SIGFPE:
        return FloatingPointCode(info.si_code);
    case SIGILL:
        return info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG ? kPrivInstruction : kIllegalInstruction;
    case SIGTRAP:
        return info.si_code == TRAP_TRACE ? kSingleStep : kBreakpoint;
    default:
        return kAccessViolation;
    }
}

}  // namespace quibb
