// Tests of the data root, the path mapping and its checked form, and the
// file queries.
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/TempRoot.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
protected:
    // Creates any missing parent directories, then writes one byte, so the file exists with size
    // 1.
    void Touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    // Joins a relative path under the temporary root, giving the absolute string that mapping
    // results are compared with.
    std::string Under(const std::string& relative) const { return (m_root.Path() / relative).string(); }

    // Its path is what DataRoot() returns during each test, as the first test checks.
    testing_support::TempRoot m_root;
};

TEST_F(PathsTest, DataRootComesFromTheEnvironment) {
    EXPECT_EQ(DataRoot(), m_root.Path().string());
    const std::string saved = DataRoot();
    // Without TOVRA_ROOT the fixed default applies; the saved value is restored afterwards so the
    // rest of the test keeps the temporary root.
    unsetenv("TOVRA_ROOT");
    EXPECT_EQ(DataRoot(), "/var/lib/tovra");
    setenv("TOVRA_ROOT", saved.c_str(), 1);
}

struct MappingCase {
    const char* windowsPath;
    std::string expected;  // relative to the data root unless it starts with '/'
};

TEST_F(PathsTest, MapsWindowsPathsWhenNothingExists) {
    // A drive letter becomes a directory under the root with its case kept. UNC paths lose their
    // leading backslashes, and rooted paths without a drive keep their leading slash outside the
    // data root.
    const MappingCase cases[] = {
        {"D:\\Logs\\Logs.cfg", "D/Logs/Logs.cfg"},
        {"d:/Logs/Logs.cfg", "d/Logs/Logs.cfg"},
        {"D:\\Logs\\", "D/Logs/"},
        {"C:file.txt", "C/file.txt"},
        {"\\\\server\\share\\dir\\f.txt", "server/share/dir/f.txt"},
        {"/var/log/tovra", "/var/log/tovra"},
        {"\\images\\naii.0", "/images/naii.0"},
    };
    for (const MappingCase& c : cases) {
        // Expected values that begin with '/' are absolute; all others are placed under the root.
        const std::string expected = c.expected[0] == '/' ? c.expected : Under(c.expected);
        EXPECT_EQ(MapWindowsPath(c.windowsPath), expected) << c.windowsPath;
    }
    // A relative path is not anchored under the data root; only its separators change.
    EXPECT_EQ(MapWindowsPath("sub\\simcall.txt"), "sub/simcall.txt");
}

TEST_F(PathsTest, ExistingComponentsAreFoundWithoutRegardToCase) {
    Touch(m_root.Path() / "D" / "Logs" / "Logs.cfg");
    // With D/Logs/Logs.cfg on disk, each component is matched regardless of case and takes the
    // spelling found there.
    EXPECT_EQ(MapWindowsPath("d:\\LOGS\\logs.CFG"), Under("D/Logs/Logs.cfg"));
    // The first missing component and everything after it stay as written.
    EXPECT_EQ(MapWindowsPath("D:\\logs\\New\\Sub.txt"), Under("D/Logs/New/Sub.txt"));
    // An exact match wins over another spelling.
    Touch(m_root.Path() / "D" / "logs" / "other.cfg");
    // Both Logs and logs now exist under D, and the exactly spelled one is chosen.
    EXPECT_EQ(MapWindowsPath("D:\\logs\\other.cfg"), Under("D/logs/other.cfg"));
}

TEST_F(PathsTest, CheckedMappingStaysInsideItsBase) {
    const std::string base = Under("web");
    Touch(m_root.Path() / "web" / "Pages" / "Index.html");
    struct Case {
        const char* request;
        std::optional<std::string> expected;
    };
    // Dot segments are resolved before the bounds check, so pages\..\Pages\.\index.html stays
    // inside. Anything that climbs above base or names a drive gives nullopt, while a UNC form
    // becomes directories under base.
    const Case cases[] = {
        {"/pages/index.html", Under("web/Pages/Index.html")},
        {"pages\\..\\Pages\\.\\index.html", Under("web/Pages/Index.html")},
        {"\\\\server\\share", Under("web/server/share")},
        {"", base},
        {"/../secret", std::nullopt},
        {"pages/../../secret", std::nullopt},
        {"..\\..\\etc\\passwd", std::nullopt},
        {"C:\\Windows", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapPathInside(base, c.request), c.expected) << c.request;
    // An embedded NUL makes the request unmappable.
    EXPECT_EQ(MapPathInside(base, std::string_view("a\0b", 3)), std::nullopt);
}

TEST_F(PathsTest, FindEntryIgnoringCase) {
    Touch(m_root.Path() / "Mixed.Case");
    // The result is the entry's name as stored on disk, whichever case was asked for.
    EXPECT_EQ(FindEntryIgnoringCase(m_root.Path().string(), "mixed.case"), "Mixed.Case");
    EXPECT_EQ(FindEntryIgnoringCase(m_root.Path().string(), "Mixed.Case"), "Mixed.Case");
    EXPECT_EQ(FindEntryIgnoringCase(m_root.Path().string(), "absent"), std::nullopt);
    // A folder that does not exist gives nullopt rather than an error.
    EXPECT_EQ(FindEntryIgnoringCase(Under("no-such-folder"), "x"), std::nullopt);
}

TEST_F(PathsTest, QueryFileTellsKindsAndWhyMissing) {
    Touch(m_root.Path() / "file.txt");
    const FileInfo file = QueryFile(Under("file.txt"));
    EXPECT_EQ(file.kind, FileKind::kRegular);
    EXPECT_EQ(file.size, 1u);
    EXPECT_EQ(file.error, 0u);
    EXPECT_EQ(QueryFile(m_root.Path().string()).kind, FileKind::kDirectory);
    EXPECT_EQ(QueryFile("/dev/null").kind, FileKind::kCharacter);
    // A missing final component reports file-not-found, while a missing directory above it reports
    // path-not-found.
    EXPECT_EQ(QueryFile(Under("absent.txt")).error, kErrorFileNotFound);
    EXPECT_EQ(QueryFile(Under("absent/file.txt")).error, kErrorPathNotFound);
    EXPECT_EQ(QueryFile(Under("absent.txt")).kind, FileKind::kMissing);
    // Leaving only owner read permission makes the file report read-only.
    fs::permissions(Under("file.txt"), fs::perms::owner_read);
    EXPECT_TRUE(QueryFile(Under("file.txt")).readOnly);
}

TEST_F(PathsTest, ModulePathNamesTheProgram) {
    const std::string program = ModulePath();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.front(), '/');
    // The path names the test executable itself.
    EXPECT_NE(program.find("tovra_platform_tests"), std::string::npos);
    static int inThisProgram = 0;
    // Given the address of a variable inside this program, ModulePath names the same executable as
    // with no argument.
    EXPECT_EQ(ModulePath(&inThisProgram), program);
}

}  // namespace
}  // namespace platform
