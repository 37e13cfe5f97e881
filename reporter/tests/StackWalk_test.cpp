// The stack walk and the frames it writes: a real call chain of this program,
// and frame chains built by hand to show the module and file lines, the ends
// of a walk and the frames that have no symbols.
#include "reporter/StackWalk.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The compiler's copies of a function that a name may carry, as the report prints them.
const std::string kClones = "( \\[clone [^\\]]*\\])*";

using namespace quibb;

// Records the line of a call and makes the call, on one source line.
#define CALL_ON_THIS_LINE(line, call) \
    do {                              \
        line = __LINE__;              \
        call;                         \
    } while (false)

int g_middleCallLine = 0;
int g_outerCallLine = 0;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::string SelfPath() {
    char path[4096] = {};
    EXPECT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
    return path;
}

// The report's file line names this source file: as the compiler was given it, or joined to the
// folder the compiler ran in, as some compilers record it.
bool NamesThisFile(const std::string& line) {
    const std::string file = __FILE__;
    const std::string joined = "/" + file;
    if (line == "  file: " + file)
        return true;
    return line.rfind("  file: /", 0) == 0 && line.size() > joined.size() &&
           line.compare(line.size() - joined.size(), joined.size(), joined) == 0;
}

std::string Walk(std::uintptr_t framePointer, std::uintptr_t firstAddress = 0) {
    ReportText text;
    ModuleReader reader;
    WalkStack(text, reader, framePointer, firstAddress);
    reader.Close();
    return text.Text();
}

[[gnu::noinline]] void Inner(std::string& report) {
    report = Walk(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    asm volatile("" ::: "memory");
}

[[gnu::noinline]] void Middle(std::string& report) {
    CALL_ON_THIS_LINE(g_middleCallLine, Inner(report));
    asm volatile("" ::: "memory");
}

[[gnu::noinline]] void Outer(std::string& report) {
    CALL_ON_THIS_LINE(g_outerCallLine, Middle(report));
    asm volatile("" ::: "memory");
}

TEST(StackWalk, WritesTheCallersWithModuleFileFunctionAndLine) {
    std::string report;
    Outer(report);
    std::vector<std::string> lines = Lines(report);
    ASSERT_GE(lines.size(), 4u) << report;
    EXPECT_EQ(lines[0], "Module: " + SelfPath());
    EXPECT_TRUE(NamesThisFile(lines[1])) << lines[1];
    // Consecutive frames of one file name it once.
    EXPECT_TRUE(std::regex_match(
        lines[2],
        std::regex(
            "    function: \\(anonymous namespace\\)::Middle\\(std::__cxx11::basic_string<char, std::char_traits<char>, "
            "std::allocator<char> >&\\)" +
            kClones + "  line: " + std::to_string(g_middleCallLine))))
        << lines[2];
    EXPECT_TRUE(std::regex_match(
        lines[3],
        std::regex(
            "    function: \\(anonymous namespace\\)::Outer\\(std::__cxx11::basic_string<char, std::char_traits<char>, "
            "std::allocator<char> >&\\)" +
            kClones + "  line: " + std::to_string(g_outerCallLine))))
        << lines[3];
}

[[gnu::noinline]] int FirstFunction() { return 1; }

[[gnu::noinline]] int SecondFunction() { return 2; }

std::uintptr_t Address(const void* code) { return reinterpret_cast<std::uintptr_t>(code); }

// A return address that points just after a call at the start of code.
std::uintptr_t ReturnInto(const void* code) { return Address(code) + 1; }

struct FrameRecord {
    std::uintptr_t savedFramePointer;
    std::uintptr_t returnAddress;
};

// A chain of frame records in this test's own stack.
struct Chain {
    explicit Chain(std::initializer_list<std::uintptr_t> returnAddresses) {
        std::size_t i = 0;
        for (std::uintptr_t address : returnAddresses) {
            records[i].returnAddress = address;
            records[i].savedFramePointer = i + 1 < returnAddresses.size() ? Address(&records[i + 1]) : 0;
            ++i;
        }
    }
    std::uintptr_t Start() const { return Address(&records[0]); }

    alignas(16) FrameRecord records[8] = {};
};

TEST(StackWalk, AModuleAndAFileAreNamedAgainAfterAFrameElsewhere) {
    Chain chain{ReturnInto(reinterpret_cast<const void*>(&FirstFunction)),
                ReturnInto(reinterpret_cast<const void*>(&getpid)),
                ReturnInto(reinterpret_cast<const void*>(&SecondFunction))};
    std::vector<std::string> lines = Lines(Walk(chain.Start()));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Module: " + SelfPath());
    EXPECT_TRUE(NamesThisFile(lines[1])) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("    function: \\(anonymous namespace\\)::FirstFunction\\(\\)" +
                                                      kClones + "  line: \\d+")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("Module: /.*libc\\.so.*"))) << lines[3];
    // The C library has exported symbols but no line table: the frame's line
    // ends after the function.
    EXPECT_EQ(lines[4], "  file: unknown");
    EXPECT_TRUE(std::regex_match(lines[5], std::regex("    function: (__)?getpid"))) << lines[5];
    EXPECT_EQ(lines[6], "Module: " + SelfPath());
    EXPECT_TRUE(NamesThisFile(lines[7])) << lines[7];
    EXPECT_TRUE(std::regex_match(lines[8], std::regex("    function: \\(anonymous namespace\\)::SecondFunction\\(\\)" +
                                                      kClones + "  line: \\d+")))
        << lines[8];
}

TEST(StackWalk, TheFirstAddressIsWrittenBeforeTheChain) {
    Chain chain{ReturnInto(reinterpret_cast<const void*>(&SecondFunction))};
    std::vector<std::string> lines = Lines(Walk(chain.Start(), Address(reinterpret_cast<const void*>(&FirstFunction))));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find("FirstFunction"), std::string::npos);
    EXPECT_NE(lines[3].find("SecondFunction"), std::string::npos);
}

TEST(StackWalk, EndsAtABadFramePointerALoopOrTheFrameLimit) {
    std::uintptr_t first = ReturnInto(reinterpret_cast<const void*>(&FirstFunction));
    std::uintptr_t second = ReturnInto(reinterpret_cast<const void*>(&SecondFunction));
    Chain chain{first, second};

    // Misaligned or in no mapping: nothing at all, not even the first address.
    EXPECT_EQ(Walk(chain.Start() + 4, first), "");
    EXPECT_EQ(Walk(0x1000, first), "");
    EXPECT_EQ(Walk(0, first), "");

    // A caller's frame that is not above its callee's ends the walk.
    chain.records[1].savedFramePointer = chain.Start();
    std::string looped = Walk(chain.Start());
    EXPECT_NE(looped.find("SecondFunction"), std::string::npos);
    EXPECT_EQ(Lines(looped).size(), 4u) << looped;
    chain.records[0].savedFramePointer = chain.Start();
    EXPECT_EQ(Lines(Walk(chain.Start())).size(), 3u);

    // A return address in no mapping ends it too.
    Chain unmapped{first, 0x10, second};
    EXPECT_EQ(Lines(Walk(unmapped.Start())).size(), 3u);

    // A chain longer than the limit is cut at kMaxFrames frames.
    std::vector<FrameRecord> records(kMaxFrames + 50);
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i] = {i + 1 < records.size() ? Address(&records[i + 1]) : 0, first};
    std::string text = Walk(Address(records.data()));
    std::size_t frames = 0;
    for (std::size_t at = text.find("function:"); at != std::string::npos; at = text.find("function:", at + 1))
        ++frames;
    EXPECT_EQ(frames, kMaxFrames);
}

class UnreadableModules : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_mapping != nullptr)
            munmap(m_mapping, m_size);
    }
    void* m_mapping = nullptr;
    std::size_t m_size = 4096;
    testing_support::TempRoot m_root;
};

std::string HexAddress(std::uintptr_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "%8lX", static_cast<unsigned long>(address));
    return text;
}

TEST_F(UnreadableModules, MemoryWithoutAFileIsNotAccessible) {
    m_mapping = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m_mapping, MAP_FAILED);
    std::uintptr_t address = Address(m_mapping) + 0x11;
    Chain chain{address};
    std::vector<std::string> lines = Lines(Walk(chain.Start()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Module: <anonymous>");
    EXPECT_EQ(lines[1], "  module not accessible");
    EXPECT_EQ(lines[2], "    address: " + HexAddress(address));
}

TEST_F(UnreadableModules, AFileWithoutSymbolsHasNoDebugInformation) {
    std::string path = (m_root.Path() / "data.bin").string();
    std::ofstream(path) << std::string(m_size, 'z');
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    m_mapping = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    ASSERT_NE(m_mapping, MAP_FAILED);
    std::uintptr_t address = Address(m_mapping) + 0x21;
    Chain chain{address, address + 1};
    std::vector<std::string> lines = Lines(Walk(chain.Start()));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Module: " + path);
    EXPECT_EQ(lines[1], "  no debug information");
    EXPECT_EQ(lines[2], "    address: " + HexAddress(address));
    EXPECT_EQ(lines[3], "  no debug information");
    EXPECT_EQ(lines[4], "    address: " + HexAddress(address + 1));
}

}  // namespace
