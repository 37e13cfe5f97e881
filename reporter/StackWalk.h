// The stack walk: follows the chain of saved frame pointers and writes one
// frame per return address into a report.
//
// Threading: used under the report lock. Every read of the stack is checked
// against the mapping that holds the stack first, and nothing allocates, so
// it is safe inside a signal handler, on a damaged stack as well.
#pragma once

#include "reporter/ModuleReader.h"
#include "reporter/ReportText.h"

#include <cstddef>
#include <cstdint>

namespace quibb {

// The most frames one walk writes (a runaway recursion has many more).
inline constexpr std::size_t kMaxFrames = 256;

// Writes the frames from framePointer up. When firstAddress is not 0 it is
// written first (the faulting instruction), before the frame pointer's own
// return address. The walk ends at a frame pointer that is misaligned, not in
// readable stack memory or not above the one before, at an address in no
// mapping, after kMaxFrames frames, or when the text is full.
void WalkStack(ReportText& text, ModuleReader& reader, std::uintptr_t framePointer, std::uintptr_t firstAddress);

}  // namespace quibb
