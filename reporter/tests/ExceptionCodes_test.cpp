// How fatal signals map onto the exception codes and names of the reports.
#include "reporter/ExceptionCodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace quibb;

// Builds a zeroed siginfo_t that carries only the given si_code and fault address. Any mapping
// difference between cases therefore comes from these two fields alone. The address defaults to 0
// for signals whose cases don't use one.
siginfo_t Info(int code, std::uintptr_t address = 0) {
    siginfo_t info{};
    info.si_code = code;
    info.si_addr = reinterpret_cast<void*>(address);
    return info;
}

TEST(ExceptionCodes, SignalsMapOntoTheirCodes) {
    // kStack is the stack address every case is judged against. A page fault (SEGV_MAPERR or
    // SEGV_ACCERR) at kStack-8 or kStack-4096 counts as a stack overflow. A page fault at 0x10 or
    // at an address far from the stack is an access violation. The same SIGSEGV with SI_KERNEL at
    // kStack-8 stays an access violation, so only page faults are judged by their address.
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
    // These instruction bytes are an ordinary load, not a privileged instruction. That makes the
    // SI_KERNEL SIGSEGV case fall through to an access violation.
    const std::uint8_t kLoad[] = {0x8B, 0x00};  // mov (%rax), %eax
    for (const Case& c : cases) {
        // Each case passes its signal, the built siginfo, kStack and the load bytes. The message
        // names the failing case, with its address in hex.
        EXPECT_EQ(ExceptionCodeOf(c.signal, Info(c.code, c.address), kStack, kLoad, sizeof kLoad), c.expected)
            << "signal " << c.signal << " code " << c.code << " address " << std::hex << c.address;
    }
    // SIGABRT from SI_TKILL maps to kFatalAppExit even with a null byte pointer and a length of 0.
    EXPECT_EQ(ExceptionCodeOf(SIGABRT, Info(SI_TKILL), kStack, nullptr, 0), kFatalAppExit);
}

// A general protection fault is a privileged instruction when the bytes at
// the faulting address are one, and an access violation otherwise (an access
// outside the canonical address range, an instruction that could not be read).
TEST(ExceptionCodes, AGeneralProtectionFaultIsAPrivilegedInstructionOnlyWhenTheInstructionIsOne) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t expected;
    } cases[] = {
        {"hlt", {0xF4}, kPrivInstruction},
        {"cli", {0xFA}, kPrivInstruction},
        {"out %al,(%dx)", {0xEE}, kPrivInstruction},
        {"in $0x60,%al", {0xE4, 0x60}, kPrivInstruction},
        {"rep outsb", {0xF3, 0x6E}, kPrivInstruction},
        {"wrmsr", {0x0F, 0x30}, kPrivInstruction},
        {"mov %rax,%cr3", {0x0F, 0x22, 0xD8}, kPrivInstruction},
        {"lgdt (%rax)", {0x0F, 0x01, 0x10}, kPrivInstruction},
        {"swapgs", {0x0F, 0x01, 0xF8}, kPrivInstruction},
        {"lldt %ax", {0x0F, 0x00, 0xD0}, kPrivInstruction},
        {"mov (%rax),%rax with REX", {0x48, 0x8B, 0x00}, kAccessViolation},
        {"rdtscp", {0x0F, 0x01, 0xF9}, kAccessViolation},
        {"sgdt (%rax)", {0x0F, 0x01, 0x00}, kAccessViolation},
        {"cpuid", {0x0F, 0xA2}, kAccessViolation},
        {"a lone 0x0F", {0x0F}, kAccessViolation},
        {"prefixes alone", {0x66, 0x48}, kAccessViolation},
        {"nothing read", {}, kAccessViolation},
    };
    // Every case is SIGSEGV with SI_KERNEL and address 0, so the instruction bytes alone decide.
    // The 0x0F 0x01 cases differ only in their third byte: swapgs and lgdt are privileged, while
    // rdtscp and sgdt are not. A REX prefix in front of a plain load is still no privileged
    // instruction.
    for (const Case& c : cases) {
        EXPECT_EQ(ExceptionCodeOf(SIGSEGV, Info(SI_KERNEL), 0x7ffd00000000, c.bytes.data(), c.bytes.size()), c.expected)
            << c.what;
    }
    // A page fault on the same bytes is an access, whatever the instruction.
    const std::uint8_t hlt[] = {0xF4};
    // The fault address 0x10 is far from the stack address given, so this is not a stack overflow
    // either.
    EXPECT_EQ(ExceptionCodeOf(SIGSEGV, Info(SEGV_MAPERR, 0x10), 0x7ffd00000000, hlt, 1), kAccessViolation);
}

TEST(ExceptionCodes, NamesComeFromTheTableAndUnknownCodesHaveNone) {
    EXPECT_STREQ(ExceptionName(kIntDivideByZero), "EXCEPTION_INT_DIVIDE_BY_ZERO");
    EXPECT_STREQ(ExceptionName(kStackOverflow), "EXCEPTION_STACK_OVERFLOW");
    // Raw codes with no named constant still get names, so the table covers more codes than
    // signals map onto.
    EXPECT_STREQ(ExceptionName(0xC000008D), "EXCEPTION_FLT_DENORMAL_OPERAND");
    EXPECT_STREQ(ExceptionName(0x80000001), "EXCEPTION_GUARD_PAGE");
    // An unhandled C++ exception's code has no name in the table, and neither does 0.
    EXPECT_EQ(ExceptionName(kUnhandledCppException), nullptr);
    EXPECT_EQ(ExceptionName(0), nullptr);
    // Every code a signal can map onto has a name.
    for (std::uint32_t code : {kAccessViolation, kArrayBoundsExceeded, kBreakpoint, kDatatypeMisalignment,
                               kFltDivideByZero, kFltInexactResult, kFltInvalidOperation, kFltOverflow, kFltUnderflow,
                               kIllegalInstruction, kInPageError, kIntOverflow, kPrivInstruction, kSingleStep})
        EXPECT_NE(ExceptionName(code), nullptr) << std::hex << code;
}

}  // namespace
