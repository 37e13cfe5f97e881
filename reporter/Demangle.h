// Demangling of C++ function names for the reports, safe inside a signal
// handler: no allocation, no locks, bounded recursion, all state on the
// caller's stack. (The C++ runtime's own demangler allocates, and a crash
// inside the allocator, or on a damaged heap, must still be reported.)
//
// It reads the Itanium C++ names that the functions of a program carry:
// namespaces (the anonymous one too), classes, constructors, destructors and
// operators, const member functions, parameters of built-in, class, pointer,
// reference and qualified types, substitutions, templates with type and
// integer arguments, local entities and lambdas, and the compiler's clone
// suffixes. Anything else (function pointer, array and member pointer types,
// expressions, special names such as thunks) makes it give up, and the report
// prints the name as it stands.
//
// Threading: no shared state; call from any thread.
#pragma once

#include <cstddef>

namespace quibb {

// Writes the readable form of the mangled name into out (size bytes, always
// NUL-terminated when size > 0; a form too long is cut). False, with out
// unspecified, when name is not a mangled name that this reader understands.
[[nodiscard]] bool Demangle(const char* name, char* out, std::size_t size);

}  // namespace quibb
