// The frame-pointer stack walk.
#include "reporter/StackWalk.h"

#include "reporter/MemoryMap.h"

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

// The mapping of the code address, reusing the last one while it holds it.
bool RegionOf(std::uintptr_t address, MemoryRegion& region, bool& regionKnown) {
    if (regionKnown && region.Contains(address))
        return true;
    regionKnown = FindMemoryRegion(address, region);
    return regionKnown;
}

}  // namespace

void WalkStack(ReportText& text, ModuleReader& reader, std::uintptr_t framePointer, std::uintptr_t firstAddress) {
    reader.BeginWalk();
    StackBounds stack(framePointer);
    MemoryRegion code;
    bool codeKnown = false;
    bool pending = firstAddress != 0;
    for (std::size_t frames = 0; frames < kMaxFrames && !text.IsFull() && stack.HoldsRecord(framePointer); ++frames) {
        std::uintptr_t address = firstAddress;
        FrameKind kind = FrameKind::Instruction;
        if (pending) {
            pending = false;
        } else {
            FrameRecord record;
            std::memcpy(&record, reinterpret_cast<const void*>(framePointer), sizeof record);
            address = record.returnAddress;
            kind = FrameKind::ReturnAddress;
            // The caller's frame lies above; anything else is the end of
            // the chain or a damaged one (which might loop).
            framePointer = record.savedFramePointer > framePointer ? record.savedFramePointer : 0;
        }
        if (!RegionOf(address, code, codeKnown))
            break;
        reader.ReportFrame(text, address, kind, code);
    }
    reader.BeginWalk();
}

}  // namespace quibb
