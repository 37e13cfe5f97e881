// The DWARF line-table reader.
#include "reporter/DwarfLines.h"

namespace quibb {

namespace {

// Forms that the directory and file tables of version 5 use.
enum Form : std::uint64_t {
    kFormBlock2 = 0x03,
    kFormBlock4 = 0x04,
    kFormData2 = 0x05,
    kFormData4 = 0x06,
    kFormData8 = 0x07,
    kFormString = 0x08,
    kFormBlock = 0x09,
    kFormBlock1 = 0x0a,
    kFormData1 = 0x0b,
    kFormSdata = 0x0d,
    kFormStrp = 0x0e,
    kFormUdata = 0x0f,
    kFormStrx = 0x1a,
    kFormData16 = 0x1e,
    kFormLineStrp = 0x1f,
    kFormStrx1 = 0x25,
    kFormStrx2 = 0x26,
    kFormStrx3 = 0x27,
    kFormStrx4 = 0x28,
};

// Content type codes of an entry format. Only a path and a directory index are kept; any other
// content is read and dropped.
constexpr std::uint64_t kContentPath = 1;
constexpr std::uint64_t kContentDirectoryIndex = 2;

// A format listing more field pairs than this is refused rather than overflowing the fixed arrays.
constexpr std::size_t kMaxEntryFormats = 16;

// Parallel arrays: for the first count pairs, content[i] says what field i means and form[i] says
// how it is encoded.
struct EntryFormat {
    std::uint64_t content[kMaxEntryFormats];
    std::uint64_t form[kMaxEntryFormats];
    std::size_t count = 0;
};

// Strings land in text, pointing into the table itself or into a string section. Numbers land in
// number. Forms that carry neither leave both empty.
struct FormValue {
    const char* text = nullptr;
    std::uint64_t number = 0;
};

// The three readers are slices of one unit, cut by ParseHeader. Each later reader copies them, so
// the header is never consumed.
struct LineHeader {
    std::uint16_t version = 0;
    bool dwarf64 = false;
    std::uint8_t minimumInstructionLength = 1;
    bool defaultIsStatement = true;
    std::int8_t lineBase = 0;
    std::uint8_t lineRange = 0;
    std::uint8_t opcodeBase = 0;
    ByteReader opcodeLengths;  // of the standard opcodes 1 .. opcodeBase - 1
    ByteReader tables;         // directory and file tables
    ByteReader program;        // the line-number program
};

// Reads one value of form; false for a form these tables cannot hold.
bool ReadForm(ByteReader& reader, std::uint64_t form, bool dwarf64, const DwarfSections& sections, FormValue& value) {
    // Cleared first, so a skipped form leaves no stale string or number from the previous field.
    value = FormValue();
    switch (form) {
    case kFormString:
        value.text = reader.CString();
        break;
    case kFormLineStrp:
        // Offsets into the string sections are 8 bytes in 64-bit DWARF and 4 otherwise, and
        // CStringAt of that section turns them into text.
        value.text = sections.debugLineStr.CStringAt(reader.Unsigned(dwarf64 ? 8 : 4));
        break;
    case kFormStrp:
        value.text = sections.debugStr.CStringAt(reader.Unsigned(dwarf64 ? 8 : 4));
        break;
    case kFormStrx:
    case kFormUdata:
        // The strx forms are kept only as bare numbers and never become text, so a path given that
        // way stays null.
        value.number = reader.Uleb128();
        break;
    case kFormSdata:
        value.number = static_cast<std::uint64_t>(reader.Sleb128());
        break;
    case kFormStrx1:
    case kFormData1:
        value.number = reader.U8();
        break;
    case kFormStrx2:
    case kFormData2:
        value.number = reader.U16();
        break;
    case kFormStrx3:
        reader.Skip(3);
        break;
    case kFormStrx4:
    case kFormData4:
        value.number = reader.U32();
        break;
    case kFormData8:
        value.number = reader.U64();
        break;
    case kFormData16:
        reader.Skip(16);
        break;
    case kFormBlock:
        reader.Skip(reader.Uleb128());
        break;
    case kFormBlock1:
        reader.Skip(reader.U8());
        break;
    case kFormBlock2:
        reader.Skip(reader.U16());
        break;
    case kFormBlock4:
        reader.Skip(reader.U32());
        break;
    default:
        return false;
    }
    return reader.Ok();
}

bool ReadEntryFormat(ByteReader& reader, EntryFormat& format) {
    // The format is a one-byte count followed by that many ULEB128 pairs of content code and form.
    format.count = reader.U8();
    if (format.count > kMaxEntryFormats)
        return false;
    for (std::size_t i = 0; i < format.count; ++i) {
        format.content[i] = reader.Uleb128();
        format.form[i] = reader.Uleb128();
    }
    return reader.Ok();
}

// Reads the number of entries of a version-5 table. Every entry takes at
// least one byte, so a count beyond the bytes left (or entries without any
// field) cannot be right and would only make the reader spin.
bool ReadEntryCount(ByteReader& reader, const EntryFormat& format, std::uint64_t& count) {
    count = reader.Uleb128();
    if (!reader.Ok())
        return false;
    // An empty table passes even when its format has no fields.
    return count == 0 || (format.count != 0 && count <= reader.Remaining());
}

// Reads one directory or file entry of version 5: its path and directory index.
bool ReadEntry(ByteReader& reader, const EntryFormat& format, const LineHeader& header, const DwarfSections& sections,
               const char*& path, std::uint64_t& directory) {
    // Fields other than a path or a directory index are read only to step over them. When a format
    // repeats one, the last value wins.
    path = nullptr;
    directory = 0;
    for (std::size_t i = 0; i < format.count; ++i) {
        FormValue value;
        if (!ReadForm(reader, format.form[i], header.dwarf64, sections, value))
            return false;
        if (format.content[i] == kContentPath)
            path = value.text;
        else if (format.content[i] == kContentDirectoryIndex)
            directory = value.number;
    }
    return true;
}

bool ParseHeader(ByteReader unit, LineHeader& header) {
    // unit is a copy, so the caller's reader keeps its place. A 32-bit length of 0xffffffff marks
    // 64-bit DWARF, whose real length follows in 8 bytes.
    std::uint64_t length = unit.U32();
    if (length == 0xffffffff) {
        header.dwarf64 = true;
        unit.U64();
    }
    header.version = unit.U16();
    if (header.version < 2 || header.version > 5)
        return false;
    // Version 5 adds the address size and the segment selector size to the header.
    if (header.version >= 5) {
        std::uint8_t addressSize = unit.U8();
        unit.U8();  // segment selector size
        if (addressSize != 4 && addressSize != 8)
            return false;
    }
    // The header length counts from the end of this field to the first program byte, so
    // programStart is measured from the position just after reading it.
    std::uint64_t headerLength = unit.Unsigned(header.dwarf64 ? 8 : 4);
    std::size_t programStart = unit.Position() + static_cast<std::size_t>(headerLength);
    if (!unit.Ok() || headerLength > unit.Remaining())
        return false;
    header.minimumInstructionLength = unit.U8();
    if (header.version >= 4)
        unit.U8();  // maximum operations per instruction: only 1 on this machine
    header.defaultIsStatement = unit.U8() != 0;
    header.lineBase = static_cast<std::int8_t>(unit.U8());
    header.lineRange = unit.U8();
    header.opcodeBase = unit.U8();
    // A zero line range would divide by zero in Special and in opcode 8. A zero opcode base would
    // make every opcode special and make the length slice below wrap.
    if (!unit.Ok() || header.lineRange == 0 || header.opcodeBase == 0)
        return false;
    // The argument count of standard opcode n is byte n - 1 of this slice.
    header.opcodeLengths = unit.Slice(unit.Position(), header.opcodeBase - 1u);
    unit.Skip(header.opcodeBase - 1u);
    // The tables fill everything between the opcode lengths and programStart, and the program runs
    // to the end of the unit.
    header.tables = unit.Slice(unit.Position(), programStart - unit.Position());
    header.program = unit.Slice(programStart, unit.Size() - programStart);
    return unit.Ok() && header.opcodeLengths.Ok() && header.tables.Ok() && header.program.Ok();
}

// Finds the path and directory of file number index (1-based before
// version 5) in the tables of a header before version 5.
bool FindFileBeforeVersion5(const LineHeader& header, std::uint64_t index, const char*& name, const char*& directory) {
    // Before version 5, the directories are strings ended by an empty one, and each file is a name
    // plus three ULEB128 values. The first loop only counts directories, which leaves tables at
    // the file list. directoryTable keeps their start so the chosen directory can be read again.
    ByteReader tables = header.tables;
    const char* directories[1] = {};
    std::uint64_t directoryCount = 0;
    ByteReader directoryTable = tables;
    for (const char* text = tables.CString(); text != nullptr && text[0] != '\0'; text = tables.CString())
        ++directoryCount;
    (void)directories;
    // Files are numbered from 1. An empty name ends the list, so reaching it before index means
    // there is no such file.
    for (std::uint64_t number = 1; tables.Ok(); ++number) {
        const char* path = tables.CString();
        if (path == nullptr || path[0] == '\0')
            return false;
        std::uint64_t directoryIndex = tables.Uleb128();
        tables.Uleb128();  // modification time
        tables.Uleb128();  // length
        if (number != index)
            continue;
        name = path;
        directory = nullptr;
        // Index 0 is the compilation's own directory, which this table does not list. Both it and
        // an index past the list give the name without a directory.
        if (directoryIndex == 0 || directoryIndex > directoryCount)
            return true;
        // For example, directoryIndex 2 reads the first two strings, which leaves directory at the
        // second.
        for (std::uint64_t d = 1; d <= directoryIndex; ++d)
            directory = directoryTable.CString();
        return true;
    }
    return false;
}

bool FindFileVersion5(const LineHeader& header, const DwarfSections& sections, std::uint64_t index, const char*& name,
                      const char*& directory) {
    // The directory entries are walked once only to reach the file table behind them.
    // directoryTable keeps their start for the second pass.
    ByteReader tables = header.tables;
    EntryFormat directoryFormat;
    if (!ReadEntryFormat(tables, directoryFormat))
        return false;
    std::uint64_t directoryCount = 0;
    if (!ReadEntryCount(tables, directoryFormat, directoryCount))
        return false;
    ByteReader directoryTable = tables;
    for (std::uint64_t d = 0; d < directoryCount && tables.Ok(); ++d) {
        const char* ignoredPath = nullptr;
        std::uint64_t ignoredIndex = 0;
        if (!ReadEntry(tables, directoryFormat, header, sections, ignoredPath, ignoredIndex))
            return false;
    }
    EntryFormat fileFormat;
    if (!ReadEntryFormat(tables, fileFormat))
        return false;
    std::uint64_t fileCount = 0;
    if (!ReadEntryCount(tables, fileFormat, fileCount))
        return false;
    // Files are numbered from 0 here, so number is compared with index directly. name is
    // overwritten by every entry read until the match.
    for (std::uint64_t number = 0; number < fileCount && tables.Ok(); ++number) {
        std::uint64_t directoryIndex = 0;
        if (!ReadEntry(tables, fileFormat, header, sections, name, directoryIndex))
            return false;
        if (number != index)
            continue;
        directory = nullptr;
        // Directory indexes are 0-based too. An index past the list leaves the file without a
        // directory.
        if (directoryIndex >= directoryCount)
            return name != nullptr;
        // Rereads entries 0 through directoryIndex, so directory ends at the path of the last one
        // read.
        for (std::uint64_t d = 0; d <= directoryIndex; ++d) {
            std::uint64_t ignoredIndex = 0;
            if (!ReadEntry(directoryTable, directoryFormat, header, sections, directory, ignoredIndex))
                return false;
        }
        return name != nullptr;
    }
    return false;
}

// Writes directory "/" name (or name alone when it is absolute or there is no
// directory) into the result, cut to fit.
void JoinPath(const char* directory, const char* name, SourceLine& result) {
    // length stops at kSourceFileSize - 1 so the NUL always fits. For example, directory "src"
    // with name "a.cpp" gives "src/a.cpp", while "/usr/include/x.h" is copied alone.
    std::size_t length = 0;
    auto put = [&](const char* text) {
        for (; *text != '\0' && length + 1 < kSourceFileSize; ++text)
            result.file[length++] = *text;
    };
    if (name[0] != '/' && directory != nullptr && directory[0] != '\0') {
        put(directory);
        put("/");
    }
    put(name);
    result.file[length] = '\0';
}

void NameFile(const LineHeader& header, const DwarfSections& sections, std::uint64_t index, SourceLine& result) {
    const char* name = nullptr;
    const char* directory = nullptr;
    bool found = header.version >= 5 ? FindFileVersion5(header, sections, index, name, directory)
                                     : FindFileBeforeVersion5(header, index, name, directory);
    // A failed lookup leaves the file name empty but keeps the line the caller already set.
    if (!found || name == nullptr) {
        result.file[0] = '\0';
        return;
    }
    JoinPath(directory, name, result);
}

struct Row {
    std::uint64_t address = 0;
    std::uint64_t file = 1;
    std::int64_t line = 1;
    bool valid = false;
};

// Runs a unit's line program and looks for the row that covers address.
class LineProgram {
public:
    // The header is held by reference, so it must outlive the run.
    LineProgram(const LineHeader& header, std::uint64_t address) : m_header(header), m_target(address) {}

    // True and fills found when a sequence of the unit holds the address.
    bool Run(Row& found) {
        // A handler returns true only once the target's row is found. Running off the end of the
        // program means this unit has no row for the address.
        ByteReader program = m_header.program;
        Reset();
        while (!program.AtEnd()) {
            std::uint8_t opcode = program.U8();
            bool done = opcode >= m_header.opcodeBase ? Special(opcode)
                        : opcode == 0                 ? Extended(program)
                                                      : Standard(opcode, program);
            if (done) {
                found = m_found;
                return true;
            }
        }
        return false;
    }

private:
    // Starts a sequence. The state becomes a real row, while previous and lastWithLine are empty,
    // so the first row emitted closes no range.
    void Reset() {
        m_state = Row();
        m_state.valid = true;
        m_previous = Row();
        m_lastWithLine = Row();
    }

    // Adds the current state as a row; true when it closes the range that
    // holds the address.
    bool Emit(bool endOfSequence) {
        if (m_previous.valid && m_previous.address <= m_target && m_target < m_state.address) {
            m_found = m_previous.line != 0 ? m_previous : m_lastWithLine;
            if (m_found.valid)
                return true;
        }
        // An end-of-sequence row only closes the last range. Its address lies past the sequence,
        // so it starts no range of its own.
        if (endOfSequence) {
            Reset();
            return false;
        }
        m_previous = m_state;
        if (m_state.line != 0)
            m_lastWithLine = m_state;
        return false;
    }

    // Operation advances are scaled by the minimum instruction length; for example, 3 operations
    // at length 4 move 12 bytes.
    void Advance(std::uint64_t operations) { m_state.address += operations * m_header.minimumInstructionLength; }

    // Moves the line by a delta from the table. A corrupt table may make it wrap, which gives a
    // wrong line for a wrong table, not undefined behaviour.
    void MoveLine(std::int64_t delta) {
        m_state.line = static_cast<std::int64_t>(static_cast<std::uint64_t>(m_state.line) +
                                                 static_cast<std::uint64_t>(delta));
    }

    // With opcodeBase 13, lineBase -5 and lineRange 14, opcode 50 gives adjusted 37. That is an
    // advance of 37 / 14 = 2 operations and a line delta of -5 + 37 % 14 = 4, followed by a row.
    bool Special(std::uint8_t opcode) {
        unsigned adjusted = opcode - m_header.opcodeBase;
        Advance(adjusted / m_header.lineRange);
        MoveLine(m_header.lineBase + static_cast<int>(adjusted % m_header.lineRange));
        return Emit(false);
    }

    bool Extended(ByteReader& program) {
        std::uint64_t length = program.Uleb128();
        // A zero or overlong length is stepped over without its operands being read.
        if (length == 0 || length > program.Remaining()) {
            program.Skip(length);
            return false;
        }
        // end is taken before the code byte, so Seek skips every operand, including those of
        // extended codes not handled here.
        std::size_t end = program.Position() + static_cast<std::size_t>(length);
        std::uint8_t code = program.U8();
        bool done = false;
        if (code == 1)
            done = Emit(true);
        else if (code == 2 && (length == 9 || length == 5))
            m_state.address = program.Unsigned(static_cast<unsigned>(length - 1));
        program.Seek(end);
        return done;
    }

    bool Standard(std::uint8_t opcode, ByteReader& program) {
        switch (opcode) {
        case 1:
            return Emit(false);
        case 2:
            Advance(program.Uleb128());
            return false;
        case 3:
            MoveLine(program.Sleb128());
            return false;
        case 4:
            m_state.file = program.Uleb128();
            return false;
        case 8:
            // Advances as special opcode 255 would, without emitting a row. With opcodeBase 13 and
            // lineRange 14 that is 17 operations.
            Advance((255u - m_header.opcodeBase) / m_header.lineRange);
            return false;
        case 9:
            // This advance is an unscaled 2-byte delta, unlike the others.
            m_state.address += program.U16();
            return false;
        default:
            break;
        }
        // Other standard opcodes change nothing a lookup needs; skip their
        // arguments as the header counts them.
        ByteReader lengths = m_header.opcodeLengths;
        // Counts start at opcode 1, so the count of opcode n sits at offset n - 1.
        lengths.Skip(opcode - 1u);
        std::uint8_t arguments = lengths.U8();
        for (std::uint8_t i = 0; i < arguments && program.Ok(); ++i)
            program.Uleb128();
        return false;
    }

    // m_previous is the last row emitted in the sequence, m_lastWithLine the last one with a
    // nonzero line, and m_found the answer once Emit sees the range.
    const LineHeader& m_header;
    std::uint64_t m_target;
    Row m_state;
    Row m_previous;
    Row m_lastWithLine;
    Row m_found;
};

}  // namespace

// Units are tried in section order, and the first one whose program covers the address wins.
bool FindSourceLine(const DwarfSections& sections, std::uint64_t address, SourceLine& result) {
    const ByteReader& all = sections.debugLine;
    std::uint64_t offset = 0;
    while (offset < all.Size()) {
        ByteReader lengthReader = all.Slice(offset, all.Size() - offset);
        std::uint64_t length = lengthReader.U32();
        std::uint64_t lengthSize = 4;
        // lengthSize counts the length field itself: 4 bytes, or the 4-byte escape plus 8.
        if (length == 0xffffffff) {
            length = lengthReader.U64();
            lengthSize = 12;
        }
        // Checked before the sum below, which a huge length would wrap.
        if (!lengthReader.Ok() || length > lengthReader.Remaining())
            return false;
        // The unit slice starts at its own length field, which ParseHeader reads again. A unit
        // with a bad header or no row for the address is skipped, but a bad length ends the
        // search, since the next unit cannot be located.
        ByteReader unit = all.Slice(offset, lengthSize + length);
        offset += lengthSize + length;
        LineHeader header;
        if (!ParseHeader(unit, header))
            continue;
        Row row;
        if (!LineProgram(header, address).Run(row))
            continue;
        result.line = static_cast<std::uint32_t>(row.line);
        // The file number comes from the row, and its path is looked up in the same unit's tables.
        NameFile(header, sections, row.file, result);
        return true;
    }
    return false;
}

}  // namespace quibb
