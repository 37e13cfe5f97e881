// The names of functions as the reports print them.
#include "reporter/Demangle.h"

#include "reporter/SafeFormat.h"

#include <csignal>
#include <cstdint>
#include <cstring>

// The demangler's header brings libiberty.h, which declares basename itself
// unless told that the C library's declaration stands.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

namespace quibb {

namespace {

// The options c++filt prints with: parameters, qualifiers, and the standard
// library's abbreviations written out.
constexpr int kOptions = DMGL_PARAMS | DMGL_ANSI | DMGL_VERBOSE;

// Where the demangler's pieces go: out, cut at size - 1 characters.
struct Output {
    char* out;
    std::size_t size;
    std::size_t length;
};

void AppendPiece(const char* piece, std::size_t length, void* opaque) {
    auto& output = *static_cast<Output*>(opaque);
    const std::size_t room = output.size - 1 - output.length;
    const std::size_t taken = length < room ? length : room;
    std::memcpy(output.out + output.length, piece, taken);
    output.length += taken;
    output.out[output.length] = '\0';
}

// The stack left below the caller when it runs on an alternate signal stack.
// On its thread's own stack, which the programs leave at the system's default
// size of megabytes, as much as any name needs.
std::size_t StackRoom() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_ONSTACK) == 0)
        return SIZE_MAX;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto bottom = reinterpret_cast<std::uintptr_t>(current.ss_sp);
    return here > bottom ? here - bottom : 0;
}

// The readable form of symbol in out; false when it has none here.
bool Demangle(const char* symbol, char* out, std::size_t size) {
    const std::size_t length = strnlen(symbol, kMaxDemangledName + 1);
    if (length > kMaxDemangledName || StackRoom() < DemanglerStack(length))
        return false;
    Output output{out, size, 0};
    out[0] = '\0';
    return cplus_demangle_v3_callback(symbol, kOptions, &AppendPiece, &output) != 0;
}

}  // namespace

void ReadableName(const char* symbol, char* out, std::size_t size) {
    if (!Demangle(symbol, out, size))
        SafeFormat(out, size, "%s", symbol);
}

}  // namespace quibb
