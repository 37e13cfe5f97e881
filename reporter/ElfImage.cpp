// The mapped ELF module file and its symbol and line lookups.
#include "reporter/ElfImage.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

namespace quibb {

namespace {

// Accepts only defined functions and indirect functions with a nonzero address; undefined imports
// and symbols at 0 are excluded.
bool IsFunction(const Elf64_Sym& symbol) {
    unsigned type = ELF64_ST_TYPE(symbol.st_info);
    return (type == STT_FUNC || type == STT_GNU_IFUNC) && symbol.st_shndx != SHN_UNDEF && symbol.st_value != 0;
}

bool Holds(const Elf64_Sym& symbol, std::uint64_t address) {
    // Comparing the difference avoids overflow near the top of the address space. A symbol of size
    // 0 holds no address.
    return address >= symbol.st_value && address - symbol.st_value < symbol.st_size;
}

// The section header at index; false when it lies outside the file.
bool ReadSection(const ByteReader& headers, std::size_t index, Elf64_Shdr& section) {
    // index * sizeof stays small, because FindSections bounds the section count by the file size
    // first.
    ByteReader reader = headers.Slice(index * sizeof(Elf64_Shdr), sizeof(Elf64_Shdr));
    section = reader.Read<Elf64_Shdr>();
    return reader.Ok();
}

// The contents of a section, or an empty reader for one without contents in
// the file (no bits, compressed) or one that runs past the file's end.
ByteReader SectionContents(const ByteReader& file, const Elf64_Shdr& section) {
    // Compressed sections would need inflating, so they count as absent; a compressed line table
    // gives no lines.
    if (section.sh_type == SHT_NOBITS || (section.sh_flags & SHF_COMPRESSED) != 0)
        return ByteReader();
    ByteReader contents = file.Slice(section.sh_offset, section.sh_size);
    return contents.Ok() ? contents : ByteReader();
}

}  // namespace

bool ElfImage::Open(const char* path) {
    // Releases any earlier file first, so the same image can be opened again.
    Close();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    // Only nonempty regular files are mapped, since a size of zero cannot be mapped.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        close(fd);
        return false;
    }
    auto size = static_cast<std::size_t>(status.st_size);
    void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        return false;
    }
    // The descriptor stays open alongside the mapping until Close, and every lookup reads through
    // m_file.
    m_fd = fd;
    m_view = view;
    m_size = size;
    m_file = ByteReader(static_cast<const std::uint8_t*>(view), size);
    Examine();
    return true;
}

void ElfImage::Close() {
    if (m_view != nullptr)
        munmap(m_view, m_size);
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_view = nullptr;
    m_size = 0;
    m_file = ByteReader();
    m_programHeaders = ByteReader();
    m_programHeaderCount = 0;
    m_symbols = ByteReader();
    m_symbolNames = ByteReader();
    m_symbolCount = 0;
    m_dwarf = DwarfSections();
}

void ElfImage::Examine() {
    ByteReader reader = m_file;
    // Only 64-bit little-endian ELF is examined. Anything else stays mapped with no headers,
    // symbols or lines, so every lookup fails.
    Elf64_Ehdr header = reader.Read<Elf64_Ehdr>();
    if (!reader.Ok() || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB)
        return;
    // An unexpected program header size leaves no program headers, so no file offset can be
    // translated.
    if (header.e_phentsize == sizeof(Elf64_Phdr)) {
        m_programHeaders = m_file.Slice(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr));
        m_programHeaderCount = m_programHeaders.Ok() ? header.e_phnum : 0;
    }
    FindSections();
}

void ElfImage::FindSections() {
    ByteReader reader = m_file;
    Elf64_Ehdr header = reader.Read<Elf64_Ehdr>();
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Elf64_Shdr))
        return;
    ByteReader first = m_file.Slice(header.e_shoff, sizeof(Elf64_Shdr));
    Elf64_Shdr zero = first.Read<Elf64_Shdr>();
    if (!first.Ok())
        return;
    // Files with very many sections keep the count and the name-table index
    // in section 0.
    std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : zero.sh_size;
    std::uint64_t namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : zero.sh_link;
    // Bounding count by the file size keeps count * sizeof(Elf64_Shdr) from overflowing.
    if (count > m_size / sizeof(Elf64_Shdr))
        return;
    ByteReader headers = m_file.Slice(header.e_shoff, count * sizeof(Elf64_Shdr));
    Elf64_Shdr namesSection{};
    if (!headers.Ok() || namesIndex >= count || !ReadSection(headers, namesIndex, namesSection))
        return;
    ByteReader sectionNames = SectionContents(m_file, namesSection);

    Elf64_Shdr symbolSection{};
    bool haveSymbols = false;
    // Section 0 is the null entry, so the scan starts at 1.
    for (std::size_t index = 1; index < count; ++index) {
        Elf64_Shdr section{};
        if (!ReadSection(headers, index, section))
            return;
        // A full symbol table is taken wherever it appears, and a dynamic one only while none was
        // seen, so the full table wins in either order.
        if (section.sh_type == SHT_SYMTAB || (section.sh_type == SHT_DYNSYM && !haveSymbols)) {
            symbolSection = section;
            haveSymbols = true;
            continue;
        }
        const char* name = sectionNames.CStringAt(section.sh_name);
        if (name == nullptr)
            continue;
        if (std::strcmp(name, ".debug_line") == 0)
            m_dwarf.debugLine = SectionContents(m_file, section);
        else if (std::strcmp(name, ".debug_line_str") == 0)
            m_dwarf.debugLineStr = SectionContents(m_file, section);
        else if (std::strcmp(name, ".debug_str") == 0)
            m_dwarf.debugStr = SectionContents(m_file, section);
    }

    Elf64_Shdr stringSection{};
    // The sh_link of a symbol table names its string table.
    if (!haveSymbols || symbolSection.sh_entsize != sizeof(Elf64_Sym) || symbolSection.sh_link >= count ||
        !ReadSection(headers, symbolSection.sh_link, stringSection))
        return;
    m_symbols = SectionContents(m_file, symbolSection);
    m_symbolNames = SectionContents(m_file, stringSection);
    // Without symbol names nothing can be reported, so the count stays zero.
    m_symbolCount = m_symbolNames.Size() != 0 ? m_symbols.Size() / sizeof(Elf64_Sym) : 0;
}

// Example: a load segment with p_offset 0x1000, p_vaddr 0x401000 and p_filesz 0x2000 maps offset
// 0x1234 to 0x401234. Offsets past p_filesz are not matched.
bool ElfImage::AddressOfFileOffset(std::uint64_t fileOffset, std::uint64_t& address) const {
    ByteReader reader = m_programHeaders;
    for (std::uint16_t index = 0; index < m_programHeaderCount; ++index) {
        Elf64_Phdr segment = reader.Read<Elf64_Phdr>();
        if (!reader.Ok())
            return false;
        if (segment.p_type != PT_LOAD || fileOffset < segment.p_offset ||
            fileOffset - segment.p_offset >= segment.p_filesz)
            continue;
        address = fileOffset - segment.p_offset + segment.p_vaddr;
        return true;
    }
    return false;
}

// A linear scan over every symbol. When several functions hold the address, the one starting
// highest wins, and among equal starts the first one seen.
bool ElfImage::FindFunction(std::uint64_t address, FunctionSymbol& symbol) const {
    ByteReader reader = m_symbols;
    const char* currentFile = nullptr;
    bool found = false;
    for (std::size_t index = 0; index < m_symbolCount; ++index) {
        Elf64_Sym entry = reader.Read<Elf64_Sym>();
        if (!reader.Ok())
            break;
        // Local symbols follow the file symbol of their source file; the
        // global ones come after all locals and belong to no file symbol.
        if (ELF64_ST_TYPE(entry.st_info) == STT_FILE)
            currentFile = m_symbolNames.CStringAt(entry.st_name);
        // A file symbol is itself local, so it survives this check, while the first non-local
        // symbol clears the file for every symbol after it.
        if (ELF64_ST_BIND(entry.st_info) != STB_LOCAL)
            currentFile = nullptr;
        if (!IsFunction(entry) || !Holds(entry, address))
            continue;
        if (found && entry.st_value <= symbol.address)
            continue;
        const char* name = m_symbolNames.CStringAt(entry.st_name);
        if (name == nullptr || name[0] == '\0')
            continue;
        // name and fileName point into the mapped string table, so they stay valid only until
        // Close.
        symbol.name = name;
        symbol.fileName = currentFile;
        symbol.address = entry.st_value;
        found = true;
    }
    return found;
}

bool ElfImage::FindLine(std::uint64_t address, SourceLine& line) const {
    // Without a line table there is nothing to search, so the lookup fails at once.
    if (!HasLineTable())
        return false;
    return FindSourceLine(m_dwarf, address, line);
}

}  // namespace quibb
