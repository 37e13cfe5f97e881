// The end of a fuzz run whose check failed: the target's name and what went wrong on standard
// error, then abort, so that libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzFail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", TOVRA_FUZZ_TARGET, what);
    std::abort();
}
