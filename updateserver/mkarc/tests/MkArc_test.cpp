// Tests of the mkarc command line: packing folders under a base, listing, and
// the refusals that leave no output behind.
#include "updateserver/mkarc/MkArc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/TempRoot.h"
#include "updateserver/archive/FileArchiveReader.h"

namespace mkarc {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh TempRoot with a stub script and a small site tree: a 3000-byte run of one
// letter that compresses, and short texts that do not.
class MkArcTest : public ::testing::Test {
protected:
    void SetUp() override {
        Write("stub", "#!/bin/sh\n");
        Write("site/version.txt", "Tovra Update Server 3.02");
        Write("site/www/index.htm", "<html>read me</html>");
        Write("site/www/img/logo.png", std::string(3000, 'p'));
        Write("site/firmware/fw.bin", "firmware image");
    }

    std::string Path(const std::string& name) const { return (m_root.Path() / name).string(); }
    void Write(const std::string& name, const std::string& text) {
        fs::create_directories(fs::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    // Clears both streams so each check sees only this run's output.
    int RunTool(const std::vector<std::string>& arguments) {
        m_out.str({});
        m_err.str({});
        return mkarc::Run(arguments, m_out, m_err);
    }

    testing_support::TempRoot m_root;
    std::ostringstream m_out, m_err;
};

TEST_F(MkArcTest, PacksFoldersUnderTheBaseAndListsThem) {
    ASSERT_EQ(RunTool({Path("out"), "--stub", Path("stub"), "--base", Path("site"), Path("site/version.txt"),
                       Path("site/www"), Path("site/firmware")}),
              0)
        << m_err.str();
    // The progress line shows backslash entry paths relative to --base.
    EXPECT_NE(m_out.str().find("added www\\img\\logo.png (3000 -> "), std::string::npos) << m_out.str();
    archive::FileArchiveReader reader;
    ASSERT_TRUE(reader.Open(Path("out"))) << reader.OpenError();
    std::vector<std::string> names;
    for (const archive::ArchiveNode* node : reader.Files())
        names.push_back(node->FullPath());
    // Arguments keep their order. Inside www the sorted order puts img\logo.png before index.htm,
    // and the reader's full paths begin with '\'.
    EXPECT_EQ(names, (std::vector<std::string>{"\\version.txt", "\\www\\img\\logo.png", "\\www\\index.htm",
                                               "\\firmware\\fw.bin"}));
    // The packed file keeps the stub's permissions, so an executable stub stays executable.
    EXPECT_TRUE(fs::status(Path("out")).permissions() == fs::status(Path("stub")).permissions());
    std::ifstream packed(Path("out"), std::ios::binary);
    std::string start(10, '\0');
    packed.read(start.data(), 10);
    // The archive follows an unchanged copy of the stub.
    EXPECT_EQ(start, "#!/bin/sh\n");

    ASSERT_EQ(RunTool({"--list", Path("out")}), 0);
    // --list right-aligns the 3000-byte size in ten columns.
    EXPECT_NE(m_out.str().find("      3000 "), std::string::npos) << m_out.str();
    EXPECT_NE(m_out.str().find("zlib    \\www\\img\\logo.png\n"), std::string::npos) << m_out.str();
    // fw.bin's 14 bytes do not shrink under zlib, so Smallest stores them as they are.
    EXPECT_NE(m_out.str().find("stored  \\firmware\\fw.bin\n"), std::string::npos) << m_out.str();
    EXPECT_NE(m_out.str().find("4 entries\n"), std::string::npos);
}

TEST_F(MkArcTest, RefusalsLeaveNoOutput) {
    // A path of 260 bytes below the base: five folders of 50 and a 5-byte name.
    std::string longPath = "site";
    for (int i = 0; i < 5; ++i)
        longPath += "/" + std::string(50, static_cast<char>('a' + i));
    Write(longPath + "/x.txt", "x");
    { std::ofstream huge(Path("site/huge.bin")); }
    // 2^32 bytes is one more than an entry may hold.
    fs::resize_file(Path("site/huge.bin"), uint64_t{1} << 32);  // sparse: nothing is really written
    Write("outside.txt", "o");
    // Each case pairs the file arguments with a fragment of the expected message.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{Path("site/huge.bin")}, "larger than an archive entry can be"},
        {{Path(longPath + "/x.txt")}, "longer than 259 bytes"},
        {{Path("outside.txt")}, "is not inside"},
        {{Path("site/missing")}, "neither a file nor a folder"},
    };
    for (const auto& [files, message] : cases) {
        SCOPED_TRACE(message);
        std::vector<std::string> arguments = {Path("out"), "--stub", Path("stub"), "--base", Path("site")};
        arguments.insert(arguments.end(), files.begin(), files.end());
        EXPECT_EQ(RunTool(arguments), 1);
        EXPECT_NE(m_err.str().find(message), std::string::npos) << m_err.str();
        // None of the refusals leaves the output or its temporary behind.
        EXPECT_FALSE(fs::exists(Path("out")));
        EXPECT_FALSE(fs::exists(Path("out.mkarc~")));
    }
    // What is wrong is named: the program, or the folder the output goes to.
    EXPECT_EQ(RunTool({Path("out"), "--stub", Path("missing-stub"), "--base", Path("site"), Path("site/version.txt")}),
              1);
    EXPECT_EQ(m_err.str(), "mkarc: the program '" + Path("missing-stub") + "' does not exist\n");
    EXPECT_EQ(RunTool({Path("no/out"), "--stub", Path("stub"), "--base", Path("site"), Path("site/version.txt")}), 1);
    EXPECT_EQ(m_err.str(),
              "mkarc: cannot write '" + Path("no/out") + "': the folder '" + Path("no") + "' does not exist\n");
    // The tool does not create the output's folder.
    EXPECT_FALSE(fs::exists(Path("no")));
    // A file with no appended archive cannot be listed.
    EXPECT_EQ(RunTool({"--list", Path("stub")}), 1);
    EXPECT_NE(m_err.str().find("no archive"), std::string::npos);
}

TEST_F(MkArcTest, CommandLineMistakesShowTheUsage) {
    EXPECT_EQ(RunTool({"--help"}), 0);
    EXPECT_NE(m_out.str().find("usage: mkarc OUT --stub PROGRAM"), std::string::npos);
    // The four mistakes are: no arguments, no --stub, --list without a file, and an unknown
    // option.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                      {Path("out"), Path("stub")},
                                                      {"--list"},
                                                      {Path("out"), "--stub", Path("stub"), "--fast"}}) {
        EXPECT_EQ(RunTool(arguments), 2);
        EXPECT_NE(m_err.str().find("usage:"), std::string::npos);
    }
}

}  // namespace
}  // namespace mkarc
