// The module reader.
#include "reporter/ModuleReader.h"

#include "reporter/Demangle.h"
#include "reporter/FaultProbe.h"

#include <cstring>

namespace quibb {

namespace {

// Copies at most size - 1 characters and always ends the target with a NUL, so size must be at
// least 1; a longer source is cut, e.g. size 4 with "abcdef" gives "abc".
void CopyText(char* target, std::size_t size, const char* source) {
    std::size_t length = 0;
    for (; source[length] != '\0' && length + 1 < size; ++length)
        target[length] = source[length];
    target[length] = '\0';
}

// What a region is called in the report: its file, its bracketed name, or
// "<anonymous>" for memory that no file backs.
const char* ModuleName(const MemoryRegion& region) { return region.path[0] != '\0' ? region.path : "<anonymous>"; }

// Carries LookUp's arguments through the single context pointer that RunGuarded passes on; symbols
// points at the reader's Symbols.
struct LookupWork {
    const ElfImage* image;
    std::uint64_t address;
    void* symbols;
};

}  // namespace

// Clearing m_moduleNamed makes the next ReportFrame call SwitchModule and print the module line
// again, even when the module is the one still mapped.
void ModuleReader::BeginWalk() {
    m_modulePath[0] = '\0';
    m_sourceFile[0] = '\0';
    m_moduleNamed = false;
    m_symbolsValid = false;
}

void ModuleReader::Close() {
    m_image.Close();
    m_symbolsValid = false;
}

// Regions are compared by the name the report prints, so two anonymous regions in a row count as
// one module.
void ModuleReader::ReportFrame(ReportText& text, std::uintptr_t address, FrameKind kind, const MemoryRegion& region) {
    if (!m_moduleNamed || std::strcmp(m_modulePath, ModuleName(region)) != 0)
        SwitchModule(text, region);
    if (!m_image.IsMapped()) {
        text.Append("  module not accessible\r\n");
        text.Append("    address: %8lX\r\n", static_cast<unsigned long>(address));
        return;
    }
    if (!m_image.HasSymbols()) {
        text.Append("  no debug information\r\n");
        text.Append("    address: %8lX\r\n", static_cast<unsigned long>(address));
        return;
    }
    WriteSymbols(text, address, kind, region);
}

// The cached lookup belongs to the old image, so it is invalidated. Only a region whose path
// starts with '/' is opened; bracketed and anonymous regions leave the image unmapped, and
// ReportFrame then prints "module not accessible".
void ModuleReader::SwitchModule(ReportText& text, const MemoryRegion& region) {
    CopyText(m_modulePath, sizeof m_modulePath, ModuleName(region));
    m_moduleNamed = true;
    m_symbolsValid = false;
    text.Append("Module: %s\r\n", m_modulePath);
    m_image.Close();
    if (region.IsFile() && !m_image.Open(region.path))
        m_image.Close();
}

// Runs inside RunGuarded, so a fault while reading the mapped file ends it partway. The file comes
// from the line table first, then from a local symbol's file name.
void ModuleReader::LookUp(void* context) {
    auto& work = *static_cast<LookupWork*>(context);
    auto& symbols = *static_cast<Symbols*>(work.symbols);
    FunctionSymbol function;
    symbols.haveFunction = work.image->FindFunction(work.address, function);
    if (symbols.haveFunction)
        ReadableName(function.name, symbols.function, sizeof symbols.function);
    SourceLine line;
    symbols.haveLine = work.image->FindLine(work.address, line);
    symbols.line = line.line;
    if (symbols.haveLine && line.file[0] != '\0')
        CopyText(symbols.file, sizeof symbols.file, line.file);
    else if (symbols.haveFunction && function.fileName != nullptr)
        CopyText(symbols.file, sizeof symbols.file, function.fileName);
    else
        symbols.file[0] = '\0';
}

void ModuleReader::WriteSymbols(ReportText& text, std::uintptr_t address, FrameKind kind, const MemoryRegion& region) {
    // Turns the runtime address into an offset in the file, e.g. start 0x7f0000001000, fileOffset
    // 0x1000, address 0x7f0000001234 gives 0x2234; when no loaded segment holds that offset, the
    // offset itself is used as the image address.
    std::uint64_t fileOffset = address - region.start + region.fileOffset;
    std::uint64_t imageAddress = fileOffset;
    if (!m_image.AddressOfFileOffset(fileOffset, imageAddress))
        imageAddress = fileOffset;
    // A return address points after the call; the call itself is the
    // instruction before it, and may be the last one of its function.
    std::uint64_t lookupAddress = kind == FrameKind::ReturnAddress ? imageAddress - 1 : imageAddress;

    // Consecutive frames at one address (a recursion) reuse the last lookup instead of searching
    // again.
    if (!m_symbolsValid || m_symbols.address != lookupAddress) {
        // Cleared before the lookup so that a fault, which returns early, leaves no half-filled
        // result marked valid.
        m_symbolsValid = false;
        m_symbols.address = lookupAddress;
        LookupWork work{&m_image, lookupAddress, &m_symbols};
        // A module file cut short under its mapping faults on reading; the
        // frame then ends here and the walk goes on.
        if (!RunGuarded(&ModuleReader::LookUp, &work))
            return;
        m_symbolsValid = true;
    }

    // The file line is printed only when it differs from the last one printed; "unknown" clears
    // the last one, so the next known file is printed again.
    if (m_symbols.file[0] == '\0') {
        m_sourceFile[0] = '\0';
        text.Append("  file: unknown\r\n");
    } else if (std::strcmp(m_symbols.file, m_sourceFile) != 0) {
        CopyText(m_sourceFile, sizeof m_sourceFile, m_symbols.file);
        text.Append("  file: %s\r\n", m_sourceFile);
    }
    text.Append("    function: %s", m_symbols.haveFunction ? m_symbols.function : "<unknown>");
    if (!m_image.HasLineTable()) {
        text.Append("\r\n");
        return;
    }
    // The unresolved form shows imageAddress, not the decremented lookup address.
    if (m_symbols.haveLine)
        text.Append("  line: %u\r\n", m_symbols.line);
    else
        text.Append("  line: <?0x%lX>\r\n", static_cast<unsigned long>(imageAddress));
}

}  // namespace quibb
