// The module reader: writes one frame of a call stack into a report (module,
// source file, function and line), keeping the last module's file mapped and
// the names already reported so that runs of frames in the same module and
// file name them once.
//
// Threading: one process-wide instance, used only under the report lock.
// Allocates nothing; safe inside a signal handler.
#pragma once

#include "reporter/DwarfLines.h"
#include "reporter/ElfImage.h"
#include "reporter/MemoryMap.h"
#include "reporter/ReportText.h"

#include <cstdint>

namespace quibb {

enum class FrameKind {
    // The address of the instruction that faulted.
    Instruction,
    // A return address: the call is the instruction before it.
    ReturnAddress,
};

class ModuleReader {
public:
    // The longest function name printed, with its NUL. Linux function names
    // are C++ names, far longer than the short names of old: this holds the
    // readable form of every name of the optimised programs whole (a debug
    // build has a few standard-library functions whose names it cuts).
    static constexpr std::size_t kFunctionNameSize = 4096;

    // Forgets the module and file last named, so that the next frame names
    // them afresh. The last module's file stays mapped.
    void BeginWalk();

    // Writes the frame at address, which lies in region.
    void ReportFrame(ReportText& text, std::uintptr_t address, FrameKind kind, const MemoryRegion& region);

    // Unmaps and closes the last module's file.
    void Close();

private:
    // What the symbol and line tables say of one address.
    struct Symbols {
        std::uint64_t address = 0;  // the address looked up, relative to the image
        bool haveFunction = false;
        char function[kFunctionNameSize] = {};
        // From the line table, or for a local function the symbol table's
        // file; empty when neither names one.
        char file[kSourceFileSize] = {};
        bool haveLine = false;
        std::uint32_t line = 0;
    };

    static void LookUp(void* context);
    void SwitchModule(ReportText& text, const MemoryRegion& region);
    void WriteSymbols(ReportText& text, std::uintptr_t address, FrameKind kind, const MemoryRegion& region);

    char m_modulePath[kModulePathSize] = {};
    char m_sourceFile[kSourceFileSize] = {};
    bool m_moduleNamed = false;
    ElfImage m_image;
    // The last lookup, reused while a recursion repeats one address.
    Symbols m_symbols;
    bool m_symbolsValid = false;
};

}  // namespace quibb
