// How fatal signals map onto the exception codes and names of the reports.
#include "reporter/ExceptionCodes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace quibb;

siginfo_t Info(int code, std::uintptr_t address = 0) {
    siginfo_t info{};
    info.si_code = code;
    info.si_addr = reinterpret_cast<void*>(address);
    return info;
}

TEST(ExceptionCodes, SignalsMapOntoTheirCodes) {
    constexpr std::uintptr_t kStack = 0x7ffd00000000;
    struct Case {
        int signal;
        int code;
        std::uintptr_t address;
        std::uint32_t expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0x10, kAccessViolation},
        {SIGSEGV, SEGV_ACCERR, 0x555500001000, kAccessViolation},
        {SIGSEGV, SEGV_MAPERR, kStack - 8, kStackOverflow},
        {SIGSEGV, SEGV_ACCERR, kStack - 4096, kStackOverflow},
        {SIGSEGV, SI_KERNEL, kStack - 8, kAccessViolation},
        {SIGBUS, BUS_ADRALN, 0, kDatatypeMisalignment},
        {SIGBUS, BUS_ADRERR, 0, kInPageError},
        {SIGFPE, FPE_INTDIV, 0, kIntDivideByZero},
        {SIGFPE, FPE_INTOVF, 0, kIntOverflow},
        {SIGFPE, FPE_FLTDIV, 0, kFltDivideByZero},
        {SIGFPE, FPE_FLTOVF, 0, kFltOverflow},
        {SIGFPE, FPE_FLTUND, 0, kFltUnderflow},
        {SIGFPE, FPE_FLTRES, 0, kFltInexactResult},
        {SIGFPE, FPE_FLTINV, 0, kFltInvalidOperation},
        {SIGFPE, FPE_FLTSUB, 0, kArrayBoundsExceeded},
        {SIGILL, ILL_ILLOPN, 0, kIllegalInstruction},
        {SIGILL, ILL_PRVOPC, 0, kPrivInstruction},
        {SIGTRAP, SI_KERNEL, 0, kBreakpoint},
        {SIGTRAP, TRAP_BRKPT, 0, kBreakpoint},
        {SIGTRAP, TRAP_TRACE, 0, kSingleStep},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExceptionCodeOf(c.signal, Info(c.code, c.address), kStack), c.expected)
            << "signal " << c.signal << " code " << c.code << " address " << std::hex << c.address;
    }
}

TEST(ExceptionCodes, NamesComeFromTheTableAndUnknownCodesHaveNone) {
    EXPECT_STREQ(ExceptionName(kIntDivideByZero), "EXCEPTION_INT_DIVIDE_BY_ZERO");
    EXPECT_STREQ(ExceptionName(kStackOverflow), "EXCEPTION_STACK_OVERFLOW");
    EXPECT_STREQ(ExceptionName(0xC000008D), "EXCEPTION_FLT_DENORMAL_OPERAND");
    EXPECT_STREQ(ExceptionName(0x80000001), "EXCEPTION_GUARD_PAGE");
    EXPECT_EQ(ExceptionName(kUnhandledCppException), nullptr);
    EXPECT_EQ(ExceptionName(0), nullptr);
    // Every code a signal can map onto has a name.
    for (std::uint32_t code : {kAccessViolation, kArrayBoundsExceeded, kBreakpoint, kDatatypeMisalignment,
                               kFltDivideByZero, kFltInexactResult, kFltInvalidOperation, kFltOverflow, kFltUnderflow,
                               kIllegalInstruction, kInPageError, kIntOverflow, kPrivInstruction, kSingleStep})
        EXPECT_NE(ExceptionName(code), nullptr) << std::hex << code;
}

}  // namespace
