// A module's ELF file mapped read-only, with the lookups a report needs: the
// function that holds an address (symbol table), the source file and line
// (DWARF line table), and the conversion of file offsets to addresses. Every
// offset read from the file is checked against the file's size.
//
// Threading: not synchronised; used under the report lock. Open, Close and the
// lookups allocate nothing and are safe inside a signal handler.
#pragma once

#include "reporter/ByteReader.h"
#include "reporter/DwarfLines.h"

#include <cstddef>
#include <cstdint>

namespace quibb {

struct FunctionSymbol {
    const char* name = nullptr;      // inside the mapped file, NUL-terminated
    const char* fileName = nullptr;  // the symbol table's file for a local symbol, else null
    std::uint64_t address = 0;       // where the function starts
};

class ElfImage {
public:
    ElfImage() = default;
    ~ElfImage() { Close(); }
    ElfImage(const ElfImage&) = delete;
    ElfImage& operator=(const ElfImage&) = delete;

    // Maps the file at path. False when it cannot be opened or mapped; a file
    // that is mapped but is not an ELF image of this machine is still open and
    // then has no symbols.
    [[nodiscard]] bool Open(const char* path);
    void Close();

    bool IsMapped() const { return m_view != nullptr; }
    bool HasSymbols() const { return m_symbolCount != 0; }
    bool HasLineTable() const { return m_dwarf.debugLine.Size() != 0; }

    // The address in the image (as the symbols and line table give it) of
    // the byte at fileOffset of a loaded segment.
    [[nodiscard]] bool AddressOfFileOffset(std::uint64_t fileOffset, std::uint64_t& address) const;

    // The function symbol whose range holds address.
    [[nodiscard]] bool FindFunction(std::uint64_t address, FunctionSymbol& symbol) const;

    // The source line of address from the DWARF line table.
    [[nodiscard]] bool FindLine(std::uint64_t address, SourceLine& line) const;

private:
    void Examine();
    void FindSections();

    int m_fd = -1;
    void* m_view = nullptr;
    std::size_t m_size = 0;
    ByteReader m_file;
    ByteReader m_programHeaders;
    std::uint16_t m_programHeaderCount = 0;
    ByteReader m_symbols;      // .symtab, or .dynsym when there is none
    ByteReader m_symbolNames;  // its string table
    std::size_t m_symbolCount = 0;
    DwarfSections m_dwarf;
};

}  // namespace quibb
