// The stack walks.
#include "reporter/StackWalk.h"

#include "reporter/FaultProbe.h"
#include "reporter/MemoryMap.h"

#include <unwind.h>
#include <cstring>

namespace quibb {

namespace {

// A frame record: the caller's saved frame pointer, then the return address.
struct FrameRecord {
    std::uintptr_t savedFramePointer;
    std::uintptr_t returnAddress;
};

// The stack the walk is on: the mapping that holds the first frame pointer.
class StackBounds {
public:
    explicit StackBounds(std::uintptr_t framePointer) {
        m_known = FindMemoryRegion(framePointer, m_region) && m_region.readable;
    }

    // True when the frame record at framePointer lies in readable stack.
    bool HoldsRecord(std::uintptr_t framePointer) const {
        if (!m_known || framePointer % alignof(FrameRecord) != 0)
            return false;
        return framePointer >= m_region.start && framePointer <= m_region.end - sizeof(FrameRecord);
    }

private:
    MemoryRegion m_region;
    bool m_known = false;
};

// The return addresses of one walk, the faulting instruction's address first
// when it has one.
struct Chain {
    std::uintptr_t addresses[kMaxFrames];
    std::size_t count = 0;
    bool startsAtInstruction = false;

    bool IsFull() const { return count == kMaxFrames; }
    void Add(std::uintptr_t address) { addresses[count++] = address; }
};

void FollowFramePointers(std::uintptr_t framePointer, std::uintptr_t firstAddress, Chain& chain) {
    StackBounds stack(framePointer);
    chain.startsAtInstruction = firstAddress != 0;
    if (chain.startsAtInstruction && stack.HoldsRecord(framePointer))
        chain.Add(firstAddress);
    while (!chain.IsFull() && stack.HoldsRecord(framePointer)) {
        FrameRecord record;
        std::memcpy(&record, reinterpret_cast<const void*>(framePointer), sizeof record);
        chain.Add(record.returnAddress);
        // The caller's frame lies above; anything else is the end of the
        // chain or a damaged one (which might loop).
        framePointer = record.savedFramePointer > framePointer ? record.savedFramePointer : 0;
    }
}

// The handler's own frames and the signal's before the interrupted one: a walk
// that passes more has not started in the handler of that signal.
constexpr std::size_t kMostFramesBeforeTheFault = 64;

struct Unwinding {
    std::uintptr_t interrupted;
    Chain& chain;
    std::size_t passed = 0;
};

// Takes the frames from the interrupted one up: the unwinder marks a frame that
// a signal interrupted as stopped before its instruction, not after a call.
_Unwind_Reason_Code OnUnwoundFrame(_Unwind_Context* context, void* argument) {
    auto& walk = *static_cast<Unwinding*>(argument);
    int interruptedFrame = 0;
    const auto address = static_cast<std::uintptr_t>(_Unwind_GetIPInfo(context, &interruptedFrame));
    if (walk.chain.count == 0 && (address != walk.interrupted || interruptedFrame == 0))
        return ++walk.passed < kMostFramesBeforeTheFault ? _URC_NO_REASON : _URC_END_OF_STACK;
    walk.chain.Add(address);
    return walk.chain.IsFull() ? _URC_END_OF_STACK : _URC_NO_REASON;
}

void Unwind(void* walk) { _Unwind_Backtrace(&OnUnwoundFrame, walk); }

// Follows the unwind tables from this thread's signal frame that interrupted
// the address up; the chain stays empty when no such frame is passed, and
// keeps what was read before a fault inside the unwinder.
void FollowUnwindTables(std::uintptr_t interrupted, Chain& chain) {
    chain.startsAtInstruction = true;
    Unwinding walk{interrupted, chain};
    static_cast<void>(RunGuarded(&Unwind, &walk));
}

// The mapping of the code address, reusing the last one while it holds it.
bool RegionOf(std::uintptr_t address, MemoryRegion& region, bool& regionKnown) {
    if (regionKnown && region.Contains(address))
        return true;
    regionKnown = FindMemoryRegion(address, region);
    return regionKnown;
}

void WriteChain(ReportText& text, ModuleReader& reader, const Chain& chain) {
    MemoryRegion code;
    bool codeKnown = false;
    for (std::size_t i = 0; i < chain.count && !text.IsFull(); ++i) {
        if (!RegionOf(chain.addresses[i], code, codeKnown))
            break;
        const bool instruction = i == 0 && chain.startsAtInstruction;
        reader.ReportFrame(text, chain.addresses[i], instruction ? FrameKind::Instruction : FrameKind::ReturnAddress,
                           code);
    }
}

}  // namespace

void WalkStack(ReportText& text, ModuleReader& reader, std::uintptr_t framePointer, std::uintptr_t firstAddress) {
    Chain byFramePointers;
    FollowFramePointers(framePointer, firstAddress, byFramePointers);
    Chain byUnwindTables;
    if (firstAddress != 0)
        FollowUnwindTables(firstAddress, byUnwindTables);
    reader.BeginWalk();
    WriteChain(text, reader, byUnwindTables.count > byFramePointers.count ? byUnwindTables : byFramePointers);
    reader.BeginWalk();
}

}  // namespace quibb
