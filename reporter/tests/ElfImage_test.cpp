// Symbol and line lookups in ELF files: this test program itself, and damaged
// copies of it.
#include "reporter/ElfImage.h"
#include "reporter/MemoryMap.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace quibb;

// The line of the function declaration just below; the first test accepts a reported line up to
// two lines later, as the first instruction may be given the line of the declaration or of the
// body.
constexpr int kTargetLine = __LINE__ + 1;
// extern "C" keeps the symbol unmangled, so the name found can be compared to "QuibbLookupTarget"
// exactly; noinline keeps a separate function whose address can be taken and looked up.
extern "C" [[gnu::noinline]] int QuibbLookupTarget(int value) {
    // The empty asm claims to change value, so the compiler cannot fold the arithmetic away and
    // the function keeps a body of its own.
    asm volatile("" : "+r"(value));
    return value * 3;
}

// In the anonymous namespace its symbol is local and mangled, so the test looks for the name as a
// substring instead of comparing it whole.
[[gnu::noinline]] int LocalLookupTarget(int value) {
    asm volatile("" : "+r"(value));
    return value + 5;
}

// The size check comes first so that text.size() - end.size() cannot wrap below zero.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// readlink adds no NUL; the zeroed buffer and the length capped at 4095 keep the result
// terminated, and a failure leaves an empty path and records a test failure.
std::string SelfPath() {
    char path[4096] = {};
    EXPECT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
    return path;
}

// Opens the module that holds code and converts code to its image address.
std::uint64_t ImageAddressOf(const void* code, ElfImage& image) {
    // Failures are recorded with EXPECT, so the caller goes on and its own assertions stop it.
    MemoryRegion region;
    EXPECT_TRUE(FindMemoryRegion(reinterpret_cast<std::uintptr_t>(code), region));
    EXPECT_TRUE(image.Open(region.path));
    // The address minus the mapping start plus the mapping's file offset: code at 0x7f0000001234
    // in a mapping from 0x7f0000001000 with file offset 0x1000 gives 0x2234, which
    // AddressOfFileOffset turns into the address the image's own tables use.
    std::uint64_t fileOffset = reinterpret_cast<std::uintptr_t>(code) - region.start + region.fileOffset;
    std::uint64_t address = 0;
    EXPECT_TRUE(image.AddressOfFileOffset(fileOffset, address));
    return address;
}

TEST(ElfImage, AFunctionsAddressResolvesToItsNameFileAndLine) {
    ElfImage image;
    std::uint64_t address = ImageAddressOf(reinterpret_cast<const void*>(&QuibbLookupTarget), image);
    ASSERT_TRUE(image.HasSymbols());
    ASSERT_TRUE(image.HasLineTable());

    FunctionSymbol function;
    ASSERT_TRUE(image.FindFunction(address, function));
    EXPECT_STREQ(function.name, "QuibbLookupTarget");
    // The symbol's start equals the address found for the function pointer, so the file-offset
    // conversion and the symbol table agree.
    EXPECT_EQ(function.address, address);
    // An address inside the function names it as well.
    ASSERT_TRUE(image.FindFunction(address + 1, function));
    EXPECT_STREQ(function.name, "QuibbLookupTarget");

    SourceLine line;
    ASSERT_TRUE(image.FindLine(address, line));
    EXPECT_TRUE(EndsWith(line.file, "reporter/tests/ElfImage_test.cpp")) << line.file;
    EXPECT_GE(line.line, static_cast<std::uint32_t>(kTargetLine));
    EXPECT_LE(line.line, static_cast<std::uint32_t>(kTargetLine + 2));
}

TEST(ElfImage, ALocalFunctionKnowsItsFileFromTheSymbolTable) {
    ElfImage image;
    std::uint64_t address = ImageAddressOf(reinterpret_cast<const void*>(&LocalLookupTarget), image);
    FunctionSymbol function;
    ASSERT_TRUE(image.FindFunction(address, function));
    EXPECT_NE(std::strstr(function.name, "LocalLookupTarget"), nullptr) << function.name;
    ASSERT_NE(function.fileName, nullptr);
    // The local function's file name is expected from the symbol table, and must end with this
    // file's name.
    EXPECT_TRUE(EndsWith(function.fileName, "ElfImage_test.cpp")) << function.fileName;
}

TEST(ElfImage, AnAddressOutsideEveryFunctionOrSegmentFindsNothing) {
    ElfImage image;
    ASSERT_TRUE(image.Open(SelfPath().c_str()));
    FunctionSymbol function;
    // Address 0 and the all-ones address lie in no function; half the 64-bit range lies beyond
    // every segment's file offsets.
    EXPECT_FALSE(image.FindFunction(0, function));
    EXPECT_FALSE(image.FindFunction(~std::uint64_t{0}, function));
    SourceLine line;
    EXPECT_FALSE(image.FindLine(~std::uint64_t{0}, line));
    std::uint64_t address = 0;
    EXPECT_FALSE(image.AddressOfFileOffset(~std::uint64_t{0} / 2, address));
}

// Copies of this program, whole or damaged, written into a fresh folder.
class DamagedImage : public ::testing::Test {
public:
    void SetUp() override {
        // Reads this test program whole; every case damages a copy of these bytes and never the
        // running file.
        std::ifstream in(SelfPath(), std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(m_bytes.size(), sizeof(Elf64_Ehdr));
        // The header is kept apart from the bytes, so Section still finds sections in copies whose
        // own header was damaged.
        std::memcpy(&m_header, m_bytes.data(), sizeof m_header);
    }

    std::string Write(const std::vector<char>& bytes) {
        // Each copy gets a new name, copy0, copy1 and so on, so a copy written earlier in the same
        // test is not overwritten.
        std::string path = (m_root.Path() / ("copy" + std::to_string(m_count++))).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The section header with the given type or name.
    Elf64_Shdr* Section(std::vector<char>& bytes, const char* name, std::uint32_t type = SHT_NULL) {
        // The first section matching either the type (when it is not SHT_NULL) or the name is
        // returned, nullptr when none does; the names come from the table that e_shstrndx of the
        // undamaged header points to.
        auto* sections = reinterpret_cast<Elf64_Shdr*>(bytes.data() + m_header.e_shoff);
        const char* names = bytes.data() + sections[m_header.e_shstrndx].sh_offset;
        for (int i = 0; i < m_header.e_shnum; ++i) {
            if ((type != SHT_NULL && sections[i].sh_type == type) ||
                (name != nullptr && std::strcmp(names + sections[i].sh_name, name) == 0))
                return &sections[i];
        }
        return nullptr;
    }

protected:
    // Some address of this program's code, as the image gives it.
    std::uint64_t SomeFunction() {
        ElfImage image;
        // Taken from the running program, whose file is whole, so the damaged copies are asked
        // about an address that the whole file resolves.
        return ImageAddressOf(reinterpret_cast<const void*>(&QuibbLookupTarget), image);
    }

    testing_support::TempRoot m_root;
    std::vector<char> m_bytes;
    Elf64_Ehdr m_header{};
    int m_count = 0;
};

TEST_F(DamagedImage, AFileThatIsNoImageIsMappedButHasNoSymbols) {
    ElfImage image;
    // 4096 bytes of 'x' open and map but hold no ELF header, so neither table is found.
    ASSERT_TRUE(image.Open(Write(std::vector<char>(4096, 'x')).c_str()));
    EXPECT_TRUE(image.IsMapped());
    EXPECT_FALSE(image.HasSymbols());
    EXPECT_FALSE(image.HasLineTable());
    // A failed Open leaves the image unmapped, even after an earlier one succeeded; an empty file
    // is refused as well.
    EXPECT_FALSE(image.Open((m_root.Path() / "missing").c_str()));
    EXPECT_FALSE(image.IsMapped());
    EXPECT_FALSE(image.Open(Write({}).c_str()));
}

TEST_F(DamagedImage, TruncatedCopiesAreReadWithoutFault) {
    std::uint64_t address = SomeFunction();
    // Sizes: shorter than the ELF identification bytes, one byte short of the ELF header, exactly
    // the header, one page, half the file and all but its last byte.
    for (std::size_t size : {std::size_t{5}, sizeof(Elf64_Ehdr) - 1, sizeof(Elf64_Ehdr), std::size_t{4096},
                             m_bytes.size() / 2, m_bytes.size() - 1}) {
        SCOPED_TRACE(size);
        ElfImage image;
        ASSERT_TRUE(
            image.Open(Write(std::vector<char>(m_bytes.begin(), m_bytes.begin() + static_cast<long>(size))).c_str()));
        FunctionSymbol function;
        SourceLine line;
        // The section headers sit at the end of the file: any cut loses them.
        EXPECT_FALSE(image.HasSymbols());
        EXPECT_FALSE(image.FindFunction(address, function));
        EXPECT_FALSE(image.FindLine(address, line));
    }
}

TEST_F(DamagedImage, OffsetsPastTheFileEndAreRefused) {
    std::uint64_t address = SomeFunction();
    // Each case damages one place and states which of the symbol table and the line table should
    // survive; damage to one table leaves the other readable.
    struct Case {
        const char* what;
        void (*damage)(DamagedImage&, std::vector<char>&);
        bool symbols;
        bool lines;
    } cases[] = {
        {"section headers past the end",
         [](DamagedImage& t, std::vector<char>& b) {
             // Section headers starting eight bytes before the end run past it, so no section at
             // all is found.
             reinterpret_cast<Elf64_Ehdr*>(b.data())->e_shoff = b.size() - 8;
             (void)t;
         },
         false, false},
        {"symbol table past the end",
         [](DamagedImage& t, std::vector<char>& b) { t.Section(b, nullptr, SHT_SYMTAB)->sh_offset = b.size() - 16; },
         false, true},
        {"symbol table larger than the file",
         [](DamagedImage& t, std::vector<char>& b) { t.Section(b, nullptr, SHT_SYMTAB)->sh_size = ~0ull / 2; }, false,
         true},
        {"line table past the end",
         [](DamagedImage& t, std::vector<char>& b) { t.Section(b, ".debug_line")->sh_size = b.size(); }, true, false},
        {"section name table index out of range",
         [](DamagedImage& t, std::vector<char>& b) {
             // With the section-name table index out of range, both tables are expected to be
             // lost.
             reinterpret_cast<Elf64_Ehdr*>(b.data())->e_shstrndx = 0xFEFF;
             (void)t;
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy of the original bytes for each case, so damages never accumulate.
        std::vector<char> bytes = m_bytes;
        c.damage(*this, bytes);
        ElfImage image;
        ASSERT_TRUE(image.Open(Write(bytes).c_str()));
        EXPECT_EQ(image.HasSymbols(), c.symbols);
        EXPECT_EQ(image.HasLineTable(), c.lines);
        FunctionSymbol function;
        SourceLine line;
        EXPECT_EQ(image.FindFunction(address, function), c.symbols);
        EXPECT_EQ(image.FindLine(address, line), c.lines);
    }
}

TEST_F(DamagedImage, ScrambledLineTablesNeverReadOutsideTheirSection) {
    // The section is located in the original bytes; the first lookup on the whole section must
    // succeed so that the later rounds damage a table that works.
    Elf64_Shdr* section = Section(m_bytes, ".debug_line");
    ASSERT_NE(section, nullptr);
    std::uint64_t address = SomeFunction();
    std::vector<std::uint8_t> original(m_bytes.begin() + static_cast<long>(section->sh_offset),
                                       m_bytes.begin() + static_cast<long>(section->sh_offset + section->sh_size));
    DwarfSections whole;
    whole.debugLine = ByteReader(original.data(), original.size());
    SourceLine found;
    ASSERT_TRUE(FindSourceLine(whole, address, found));

    // A fixed sequence of damages: cuts at many places, then bytes changed.
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed gives the same damages on every run; the
    // low eight bits, which repeat quickly, are dropped.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> bytes = original;
        // Rounds 0 to 99 cut the section to a size from 0 up to one byte short; rounds 100 to 299
        // keep the full size and change 1 to 8 bytes within its first 4096.
        std::size_t size = round < 100 ? next() % bytes.size() : bytes.size();
        for (int flips = round < 100 ? 0 : 1 + static_cast<int>(next() % 8); flips > 0; --flips)
            bytes[next() % std::min<std::size_t>(bytes.size(), 4096)] = static_cast<std::uint8_t>(next());
        // A copy on the heap of exactly the damaged size, so that a read past
        // its end is caught by the address sanitizer.
        std::vector<std::uint8_t> exact(bytes.begin(), bytes.begin() + static_cast<long>(size));
        DwarfSections sections;
        sections.debugLine = ByteReader(exact.data(), exact.size());
        SourceLine line;
        (void)FindSourceLine(sections, address, line);
        // Whatever the damage, the file name must stay NUL-terminated inside its buffer; the
        // lookup's result itself is not checked.
        EXPECT_LT(std::strlen(line.file), sizeof line.file);
    }
}

// A version-5 line table built by hand: one sequence from 0x1000 to 0x1008
// with line 7 of file 1 ("b.c" in directory 0), and a directory table as
// given.
std::vector<std::uint8_t> LineTable(std::uint8_t directoryFields, std::vector<std::uint8_t> directoryCount) {
    std::vector<std::uint8_t> header = {1, 1, 1, 0xFB, 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    // The directory format: a count, then that many field descriptions of two bytes each.
    header.push_back(directoryFields);
    for (std::uint8_t i = 0; i < directoryFields; ++i) {
        header.push_back(1);     // path
        header.push_back(0x08);  // as a string
    }
    // The directory count bytes are written as given, so a test can supply any encoding.
    header.insert(header.end(), directoryCount.begin(), directoryCount.end());
    // Writes the single directory "/d" only when the format has a field; entries without fields
    // take no bytes.
    for (std::size_t i = 0; directoryFields != 0 && i < 1; ++i)
        header.insert(header.end(), {'/', 'd', 0});
    header.insert(header.end(), {2, 1, 0x08, 2, 0x0b, 2, 'a', '.', 'c', 0, 0, 'b', '.', 'c', 0, 0});
    std::vector<std::uint8_t> program = {0, 9, 2, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 3, 6, 1, 2, 8, 0, 1, 1};
    std::vector<std::uint8_t> unit = {5, 0, 8, 0};
    // The header length, like the unit length below, is written as four bytes, low byte first: a
    // length of 300 becomes 44, 1, 0, 0.
    auto headerLength = static_cast<std::uint32_t>(header.size());
    for (int i = 0; i < 4; ++i)
        unit.push_back(static_cast<std::uint8_t>(headerLength >> (8 * i)));
    unit.insert(unit.end(), header.begin(), header.end());
    unit.insert(unit.end(), program.begin(), program.end());
    // The unit length counts everything after its own four bytes.
    auto unitLength = static_cast<std::uint32_t>(unit.size());
    std::vector<std::uint8_t> table;
    for (int i = 0; i < 4; ++i)
        table.push_back(static_cast<std::uint8_t>(unitLength >> (8 * i)));
    table.insert(table.end(), unit.begin(), unit.end());
    return table;
}

TEST(DwarfLines, AHandMadeVersion5TableNamesItsFileAndLine) {
    std::vector<std::uint8_t> table = LineTable(1, {1});
    DwarfSections sections;
    sections.debugLine = ByteReader(table.data(), table.size());
    SourceLine line;
    ASSERT_TRUE(FindSourceLine(sections, 0x1004, line));
    EXPECT_EQ(line.line, 7u);
    EXPECT_STREQ(line.file, "/d/b.c");
    EXPECT_FALSE(FindSourceLine(sections, 0x1008, line));
    EXPECT_FALSE(FindSourceLine(sections, 0xFFF, line));
}

TEST(DwarfLines, EntryCountsThatCannotFitEndTheFileTableAtOnce) {
    // Entries without a single field, counted in the billions: reading them
    // would take forever without consuming a byte.
    std::vector<std::uint8_t> table = LineTable(0, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
    DwarfSections sections;
    sections.debugLine = ByteReader(table.data(), table.size());
    SourceLine line;
    // The line is still found, with an empty file name, and the search ends.
    ASSERT_TRUE(FindSourceLine(sections, 0x1004, line));
    EXPECT_EQ(line.line, 7u);
    EXPECT_STREQ(line.file, "");
}

TEST(DwarfLines, AUnitLengthBeyondTheSectionEndsTheSearch) {
    // 64-bit unit lengths that run past the section, one so large that the
    // unit's end would wrap around to its start.
    for (std::uint64_t length : {std::uint64_t{100}, ~std::uint64_t{0} - 11}) {
        // Four 0xFF bytes followed by an eight-byte length, low byte first; the table is padded to
        // 40 bytes so that only the length runs past the section.
        std::vector<std::uint8_t> table = {0xFF, 0xFF, 0xFF, 0xFF};
        for (int i = 0; i < 8; ++i)
            table.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        table.resize(40, 0);
        DwarfSections sections;
        sections.debugLine = ByteReader(table.data(), table.size());
        SourceLine line;
        EXPECT_FALSE(FindSourceLine(sections, 0x1000, line)) << length;
    }
}

}  // namespace
