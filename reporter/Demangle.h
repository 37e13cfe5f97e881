// The names of functions as the reports print them: a C++ name in the
// readable form that the toolchain's own demangler writes (libiberty's, the
// one c++filt uses), through its form that writes through a callback and
// takes no memory from the heap, so that a crash inside the allocator, or on
// a damaged heap, is still reported with names. Its work arrays and its
// recursion live on the calling thread's stack and grow with the name: a name
// longer than kMaxDemangledName, or one with more stack than is left on the
// alternate signal stack the caller runs on, is printed as it stands.
//
// Threading: no shared state; call from any thread, inside a signal handler too.
#pragma once

#include <cstddef>

namespace quibb {

// The longest mangled name handed to the demangler, three times the longest
// name of the programs.
inline constexpr std::size_t kMaxDemangledName = 1024;

// The most stack the demangler takes for a name of length characters. Measured
// at most about 430 bytes a character, on names built to nest as deep as the
// demangler lets them (the names of the programs take under 130).
constexpr std::size_t DemanglerStack(std::size_t length) { return 8 * 1024 + 512 * length; }

// Writes the name the report prints for symbol into out (size > 0 bytes,
// always NUL-terminated, a longer name cut): its readable form as c++filt
// prints it, or the symbol as it stands when it is no mangled C++ name, when
// it is longer than kMaxDemangledName, or when the caller runs on an
// alternate signal stack without room for its demangling.
void ReadableName(const char* symbol, char* out, std::size_t size);

}  // namespace quibb
