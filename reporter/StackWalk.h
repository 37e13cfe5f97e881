// The stack walk: writes one frame per return address into a report. Two
// walks are made and the longer written: the chain of saved frame pointers,
// and, for a fault, the unwind tables read from the fault's signal frame on
// (which also pass through code built without frame pointers, such as the C
// library's).
//
// Threading: used under the report lock. Every read of the stack by the
// frame-pointer walk is checked against the mapping that holds the stack
// first; a fault inside the unwinder ends only that walk. Nothing allocates,
// so it is safe inside a signal handler, on a damaged stack as well.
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
// return address; when the calling thread is in the handler of the signal that
// interrupted firstAddress, the unwind tables are followed from there too. The
// frame-pointer walk ends at a frame pointer that is misaligned, not in
// readable stack memory or not above the one before; either walk ends at an
// address in no mapping, after kMaxFrames frames, or when the text is full.
void WalkStack(ReportText& text, ModuleReader& reader, std::uintptr_t framePointer, std::uintptr_t firstAddress);

}  // namespace quibb
