// Tests of CFileName: taking paths apart, changing their parts, and the file
// queries and folder creation through the data root.
#include "foundation/FileName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/TempRoot.h"

namespace {

namespace fs = std::filesystem;

// One expected text per part; GetNameAndExtension has no column of its own and is checked against
// name plus extension.
struct PartsCase {
    const char* path;
    const char* root;
    const char* directory;
    const char* name;
    const char* extension;
    const char* driveAndDirectory;
};

// In every case the drive-and-directory is root plus directory for drive paths and the directory
// alone for the rest, since a UNC directory already carries the server. Only the last dot starts
// an extension, a bare share becomes the name, and a trailing separator leaves the name empty.
TEST(CFileNameTest, TakesPathsApart) {
    const PartsCase cases[] = {
        {"C:\\dir\\sub\\file.txt", "C:", "\\dir\\sub\\", "file", ".txt", "C:\\dir\\sub\\"},
        {"\\\\server\\share\\dir\\f.log", "\\\\server\\share", "\\\\server\\share\\dir\\", "f", ".log",
         "\\\\server\\share\\dir\\"},
        {"\\\\server\\share", "\\\\server\\share", "\\\\server\\", "share", "", "\\\\server\\"},
        {"\\\\server", "", "\\\\", "server", "", "\\\\"},
        {"archive.tar.gz", "", "", "archive.tar", ".gz", ""},
        {"/var/log/tovra", "", "/var/log/", "tovra", "", "/var/log/"},
        {"C:noext", "C:", "", "noext", "", "C:"},
        {"D:\\Logs\\", "D:", "\\Logs\\", "", "", "D:\\Logs\\"},
    };
    for (const PartsCase& c : cases) {
        const CFileName path(c.path);
        EXPECT_STREQ(path.GetRoot().c_str(), c.root) << c.path;
        EXPECT_STREQ(path.GetDirectory().c_str(), c.directory) << c.path;
        EXPECT_STREQ(path.GetName().c_str(), c.name) << c.path;
        EXPECT_STREQ(path.GetExtension().c_str(), c.extension) << c.path;
        EXPECT_EQ(std::string(path.GetNameAndExtension().c_str()), std::string(c.name) + c.extension) << c.path;
        EXPECT_STREQ(path.GetDriveAndDirectory().c_str(), c.driveAndDirectory) << c.path;
    }
}

TEST(CFileNameTest, ChangesParts) {
    CFileName path("C:\\a\\b.txt");
    EXPECT_TRUE(path.SetName("c"));
    EXPECT_STREQ(path.c_str(), "C:\\a\\c.txt");
    // SetExtension takes the extension with or without its leading dot.
    EXPECT_TRUE(path.SetExtension("log"));
    EXPECT_STREQ(path.c_str(), "C:\\a\\c.log");
    EXPECT_TRUE(path.SetExtension(".cfg"));
    EXPECT_STREQ(path.c_str(), "C:\\a\\c.cfg");
    // Only the last component of the argument is used; "X:\\other\\" is dropped.
    EXPECT_TRUE(path.SetNameAndExtension("X:\\other\\n.e"));
    EXPECT_STREQ(path.c_str(), "C:\\a\\n.e");
    // SetDirectory replaces drive and folders and adds the missing separator; the later call keeps
    // the forward slashes it is given.
    EXPECT_TRUE(path.SetDirectory("D:\\Logs"));
    EXPECT_STREQ(path.c_str(), "D:\\Logs\\n.e");
    EXPECT_TRUE(path.SetDirectory("/var/tmp/"));
    EXPECT_STREQ(path.c_str(), "/var/tmp/n.e");

    const std::string tooLong(300, 'x');
    CFileName unchanged("C:\\a\\b.txt");
    // Each setter given 300 characters answers false and leaves the path as it was.
    EXPECT_FALSE(unchanged.SetName(tooLong.c_str()));
    EXPECT_FALSE(unchanged.Append(tooLong.c_str()));
    EXPECT_FALSE(unchanged.SetDirectory(tooLong.c_str()));
    EXPECT_STREQ(unchanged.c_str(), "C:\\a\\b.txt");
}

// The match ignores case and takes one optional leading dot; partial matches and "..log" fail, and
// an empty argument matches only a path with no extension.
TEST(CFileNameTest, HasExtensionIgnoresCaseAndOneDot) {
    const CFileName path("C:\\Logs\\2026-03-29.log");
    for (const char* same : {"log", ".log", "LOG", ".Log"})
        EXPECT_TRUE(path.HasExtension(same)) << same;
    for (const char* other : {"lo", "logs", "..log", ""})
        EXPECT_FALSE(path.HasExtension(other)) << other;
    EXPECT_TRUE(CFileName("README").HasExtension(""));
}

TEST(CFileNameTest, BuildsText) {
    // A positive length cuts the text; 0 or a negative length takes all of it, and overlong text
    // is cut to kMaxPath.
    EXPECT_STREQ(CFileName("abcdef", 3).c_str(), "abc");
    EXPECT_STREQ(CFileName("abcdef", 0).c_str(), "abcdef");
    EXPECT_STREQ(CFileName("abcdef", -5).c_str(), "abcdef");
    EXPECT_EQ(CFileName(std::string(400, 'y').c_str()).Length(), CFileName::kMaxPath);

    struct AppendCase {
        const char* path;
        const char* component;
        const char* expected;
    };
    // A separator is added only when the path does not already end in one, a forward slash for a
    // path in forward slashes, and none for an empty path.
    const AppendCase cases[] = {
        {"C:\\a", "b", "C:\\a\\b"},
        {"C:\\a\\", "b", "C:\\a\\b"},
        {"", "b", "b"},
        {"/tmp", "x", "/tmp/x"},
    };
    for (const AppendCase& c : cases) {
        CFileName path(c.path);
        EXPECT_TRUE(path.AppendComponent(c.component));
        EXPECT_STREQ(path.c_str(), c.expected);
    }
    CFileName folder("D:\\Logs\\");
    folder.StripTrailingBackslash();
    EXPECT_STREQ(folder.c_str(), "D:\\Logs");
    // Text is concatenated as given, with no separator added.
    EXPECT_STREQ((folder + "\\x.log").c_str(), "D:\\Logs\\x.log");
    EXPECT_TRUE(folder.Append('!'));
    EXPECT_STREQ(folder.c_str(), "D:\\Logs!");
}

// Set joins a relative name to the given directory but keeps a full path whole; with no directory
// the current directory is used, and empty text or the default constructor gives the current
// directory itself.
TEST(CFileNameTest, SetPlacesTextInDirectoryOrFullPath) {
    CFileName path("");
    path.Set("file.txt", "D:\\Logs");
    EXPECT_STREQ(path.c_str(), "D:\\Logs\\file.txt");
    path.Set("C:\\x\\y.txt", "D:\\Logs");
    EXPECT_STREQ(path.c_str(), "C:\\x\\y.txt");
    path.Set("f.txt");
    EXPECT_EQ(std::string(path.c_str()), (fs::current_path() / "f.txt").string());
    path.Set("");
    EXPECT_EQ(std::string(path.c_str()), fs::current_path().string());
    EXPECT_EQ(std::string(CFileName().c_str()), fs::current_path().string());
}

TEST(CFileNameTest, MakeFullPathFoldsDots) {
    // "." is dropped and ".." cancels the component before it, so b falls away.
    CFileName drive("C:\\a\\.\\b\\..\\c.txt");
    EXPECT_TRUE(drive.MakeFullPath());
    EXPECT_STREQ(drive.c_str(), "C:\\a\\c.txt");
    CFileName relative("sub/../x.txt");
    EXPECT_TRUE(relative.MakeFullPath());
    EXPECT_EQ(std::string(relative.c_str()), (fs::current_path() / "x.txt").string());
}

// Drive letters map to top-level folders under a temporary root: "D:\\one" lives at D/one, so the
// results can be checked with std::filesystem.
class CFileNameOnDiskTest : public ::testing::Test {
protected:
    fs::path Native(const char* relative) const { return m_root.Path() / relative; }
    // Parent folders are made first because the stream does not create them.
    void Touch(const char* relative, const std::string& content = "abc") {
        fs::create_directories(Native(relative).parent_path());
        std::ofstream(Native(relative)) << content;
    }

    testing_support::TempRoot m_root;
};

TEST_F(CFileNameOnDiskTest, CreateDirectoryPathMakesEveryMissingParent) {
    EXPECT_TRUE(CreateDirectoryPath("D:\\one\\two\\three"));
    EXPECT_TRUE(fs::is_directory(Native("D/one/two/three")));
    EXPECT_TRUE(CreateDirectoryPath("D:\\one\\two\\three\\"));  // exists already
    EXPECT_TRUE(CFileName("D:\\one\\two").IsDirectory());

    // A file named file blocks a folder of that name or anything below it.
    Touch("D/file");
    EXPECT_FALSE(CreateDirectoryPath("D:\\file"));
    EXPECT_FALSE(CreateDirectoryPath("D:\\file\\below"));
    EXPECT_FALSE(CreateDirectoryPath(""));

    // Only the folder of the named file is made, never the file.
    EXPECT_TRUE(CFileName("E:\\a\\b.txt").CreateParentDirectory());
    EXPECT_TRUE(fs::is_directory(Native("E/a")));
    EXPECT_FALSE(fs::exists(Native("E/a/b.txt")));
}

TEST_F(CFileNameOnDiskTest, MakeUniqueCountsPastExistingFiles) {
    // report.txt and report_1.txt both exist, so the counting goes on to _2; a name not on disk
    // stays as it is.
    Touch("D/dir/report.txt");
    Touch("D/dir/report_1.txt");
    CFileName path("D:\\dir\\report.txt");
    path.MakeUnique();
    EXPECT_STREQ(path.c_str(), "D:\\dir\\report_2.txt");
    CFileName absent("D:\\dir\\absent.txt");
    absent.MakeUnique();
    EXPECT_STREQ(absent.c_str(), "D:\\dir\\absent.txt");
}

TEST_F(CFileNameOnDiskTest, QueriesTheFileItNames) {
    Touch("D/Data/file.bin", "12345");
    // Both Data and file.bin are looked up without regard to case.
    const CFileName file("D:\\data\\FILE.bin");  // found without regard to case
    EXPECT_TRUE(file.Exists());
    EXPECT_FALSE(file.IsDirectory());
    EXPECT_EQ(file.GetSize(), 5u);
    EXPECT_EQ(file.GetAttributes(), CFileName::kAttributeNormal);
    EXPECT_EQ(file.GetFileType(), CFileName::kTypeDisk);
    EXPECT_EQ(file.GetLastErrorIfMissing(), 0u);
    EXPECT_TRUE(file.ParentIsDirectory());

    const CFileName folder("D:\\Data");
    EXPECT_TRUE(folder.IsDirectory());
    EXPECT_EQ(folder.GetAttributes(), CFileName::kAttributeDirectory);
    EXPECT_EQ(folder.GetSize(), CFileName::kInvalid);
    EXPECT_FALSE(folder.Delete());

    EXPECT_EQ(CFileName("/dev/null").GetFileType(), CFileName::kTypeChar);

    const CFileName missing("D:\\Data\\none.bin");
    EXPECT_FALSE(missing.Exists());
    EXPECT_EQ(missing.GetAttributes(), CFileName::kInvalid);
    EXPECT_EQ(missing.GetSize(), CFileName::kInvalid);
    EXPECT_EQ(missing.GetFileType(), CFileName::kInvalid);
    // A missing file in an existing folder gives 2, and a missing folder gives 3; an existing file
    // gives 0.
    EXPECT_EQ(missing.GetLastErrorIfMissing(), 2u);
    EXPECT_EQ(CFileName("D:\\Nowhere\\none.bin").GetLastErrorIfMissing(), 3u);
    EXPECT_FALSE(CFileName("D:\\Nowhere\\none.bin").ParentIsDirectory());

    // With write permission gone the attributes read read-only instead of normal, and Delete still
    // succeeds afterwards.
    fs::permissions(Native("D/Data/file.bin"), fs::perms::owner_read);
    EXPECT_TRUE(file.IsReadOnly());
    EXPECT_EQ(file.GetAttributes(), CFileName::kAttributeReadOnly);

    EXPECT_TRUE(file.Delete());
    EXPECT_FALSE(file.Exists());
    EXPECT_FALSE(file.Delete());
}

TEST_F(CFileNameOnDiskTest, CanCreateLeavesNoTestFileBehind) {
    Touch("D/Data/existing.txt");
    EXPECT_TRUE(CFileName("D:\\Data\\existing.txt").CanCreate());
    EXPECT_TRUE(CFileName("D:\\Data\\new.txt").CanCreate());
    EXPECT_FALSE(fs::exists(Native("D/Data/new.txt")));
    EXPECT_FALSE(CFileName("D:\\Missing\\new.txt").CanCreate());
}

// MakeLongPath rewrites each component to the spelling stored on disk; MakeShortPath leaves that
// result unchanged, and a component that does not exist makes both fail with the text untouched.
TEST_F(CFileNameOnDiskTest, MakeLongPathUsesStoredSpelling) {
    Touch("D/Logs/Today.Log");
    CFileName path("D:\\LOGS\\today.LOG");
    EXPECT_TRUE(path.MakeLongPath());
    EXPECT_STREQ(path.c_str(), "D:\\Logs\\Today.Log");
    EXPECT_TRUE(path.MakeShortPath());
    EXPECT_STREQ(path.c_str(), "D:\\Logs\\Today.Log");

    CFileName missing("D:\\logs\\absent\\x.txt");
    EXPECT_FALSE(missing.MakeLongPath());
    EXPECT_STREQ(missing.c_str(), "D:\\logs\\absent\\x.txt");
    EXPECT_FALSE(missing.MakeShortPath());
}

// FromModule names the running test program; a known code gives its text, an unknown one gives
// "Error N.", and both end in a newline.
TEST(CFileNameTest, ModuleAndMessages) {
    const CFileName program = CFileName::FromModule();
    EXPECT_TRUE(program.Exists());
    EXPECT_NE(std::string(program.c_str()).find("foundation_tests"), std::string::npos);
    EXPECT_EQ(FormatSystemMessage(2), "File not found.\n");
    EXPECT_EQ(FormatSystemMessage(999999), "Error 999999.\n");
}

}  // namespace
