// The maps reader.
#include "reporter/MemoryMap.h"
#include "platform/HexDigit.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace quibb {

namespace {

// Lines longer than this (a path longer than a module path can be) are cut;
// the region they describe then has no path.
constexpr std::size_t kLineSize = kModulePathSize + 128;

// Reads a file line by line through a fixed buffer.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}

    // The next line without its line break, NUL-terminated; sets cut when the
    // line was longer than the buffer. Null at the end of the file.
    const char* Next(bool& cut) {
        std::size_t length = 0;
        cut = false;
        for (;;) {
            if (m_position == m_filled && !Fill())
                break;
            char c = m_chunk[m_position++];
            if (c == '\n') {
                m_line[length] = '\0';
                return m_line;
            }
            if (length + 1 < kLineSize)
                m_line[length++] = c;
            else
                cut = true;
        }
        if (length == 0)
            return nullptr;
        m_line[length] = '\0';
        return m_line;
    }

private:
    bool Fill() {
        for (;;) {
            ssize_t count = read(m_fd, m_chunk, sizeof m_chunk);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            m_filled = static_cast<std::size_t>(count);
            m_position = 0;
            return true;
        }
    }

    int m_fd;
    char m_chunk[1024];
    std::size_t m_filled = 0;
    std::size_t m_position = 0;
    char m_line[kLineSize];
};

// Parses a hexadecimal number at p and moves p past it; false when none.
bool ParseHex(const char*& p, std::uint64_t& value) {
    value = 0;
    const char* start = p;
    for (int digit = platform::HexDigitValue(*p); digit >= 0; digit = platform::HexDigitValue(*++p))
        value = value * 16 + static_cast<std::uint64_t>(digit);
    return p != start;
}

bool Expect(const char*& p, char c) {
    if (*p != c)
        return false;
    ++p;
    return true;
}

void SkipField(const char*& p) {
    while (*p != '\0' && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
}

// Parses "start-end perms offset dev inode path" into region.
bool ParseLine(const char* p, bool cut, MemoryRegion& region) {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    if (!ParseHex(p, start) || !Expect(p, '-') || !ParseHex(p, end) || !Expect(p, ' '))
        return false;
    region.start = static_cast<std::uintptr_t>(start);
    region.end = static_cast<std::uintptr_t>(end);
    region.readable = *p == 'r';
    SkipField(p);
    if (!ParseHex(p, offset))
        return false;
    region.fileOffset = offset;
    while (*p == ' ')
        ++p;
    SkipField(p);  // device
    SkipField(p);  // inode
    std::size_t length = 0;
    if (!cut) {
        while (p[length] != '\0' && length + 1 < kModulePathSize) {
            region.path[length] = p[length];
            ++length;
        }
        if (p[length] != '\0')
            length = 0;
    }
    region.path[length] = '\0';
    return true;
}

}  // namespace

bool FindMemoryRegion(std::uintptr_t address, MemoryRegion& region, const char* mapsPath) {
    int fd = open(mapsPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    LineReader lines(fd);
    bool found = false;
    bool cut = false;
    for (const char* line = lines.Next(cut); line != nullptr; line = lines.Next(cut)) {
        MemoryRegion candidate;
        if (!ParseLine(line, cut, candidate) || !candidate.Contains(address))
            continue;
        region = candidate;
        found = true;
        break;
    }
    close(fd);
    return found;
}

}  // namespace quibb
