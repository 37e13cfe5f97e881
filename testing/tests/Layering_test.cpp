// The layering rules: how the rules file is read, how includes are judged on a small tree, and
// the whole source tree against layers.txt.
#include "testing/LayerRules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using testing_support::LayerRules;
using testing_support::LayerViolation;

// Each violation becomes one line such as base/Bad.cpp:1: "right/Right.h": base may not include
// App/right.
std::string Describe(const std::vector<LayerViolation>& violations) {
    std::ostringstream text;
    for (const LayerViolation& violation : violations)
        text << violation.file << ":" << violation.line << ": \"" << violation.include << "\": " << violation.reason
             << "\n";
    return text.str();
}

// Each case pairs malformed text with the exact error expected: an unknown keyword, a layer with
// no folder, a beside rule without its colon, and one folder named on two layers.
TEST(LayerRulesTest, RefusesMalformedRules) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"layer a\nfloor b\n", "line 2: unknown rule 'floor'"},
        {"layer\n", "line 1: 'layer' names no folder"},
        {"beside prog platform\n", "line 1: 'beside' wants FOLDER: ALLOWED..."},
        {"layer a\nlayer b a\n", "folder listed twice: a"},
    };
    for (const auto& c : cases) {
        LayerRules rules;
        std::string error;
        EXPECT_FALSE(rules.Parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// A small tree with two layers, two siblings above them, a program beside them, test helpers
// and a tool; each case is one include from one file.
class LayerTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name combines gtest's random seed with the test's name, so tests and runs do
        // not share a tree.
        m_root = std::filesystem::temp_directory_path() /
                 ("layers-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The headers are real files so that the includes in the cases resolve to folders of the
        // tree.
        for (const char* file : {"base/Base.h", "App/mid/Mid.h", "App/mid/tests/MidFake.h", "App/left/Left.h",
                                 "App/right/Right.h", "prog/Prog.h", "help/Helper.h", "tools/t/Tool.h"}) {
            std::filesystem::create_directories((m_root / file).parent_path());
            std::ofstream(m_root / file) << "// empty\n";
        }
        std::string error;
        // Lines split as: a comment, base lowest, App/mid above it, App/left and App/right as
        // siblings on one line, prog beside with base allowed, help as test helpers over base, and
        // tools on top.
        ASSERT_TRUE(
            m_rules.Parse("# comment\nlayer base\nlayer App/mid  # the middle\nlayer App/left App/right\n"
                          "beside prog: base\nhelpers help: base\ntop tools\n",
                          &error))
            << error;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::vector<LayerViolation> Check(const std::string& file, const std::string& include) const {
        return m_rules.CheckFile(m_root, file, "// x\n#include \"" + include + "\"\n");
    }

    std::filesystem::path m_root;
    LayerRules m_rules;
};

// The cases cover a short include resolved from the file's own folder, siblings refused to each
// other, tests/ headers and helpers kept to test code, tools allowed everything, and an include
// found nowhere in the tree being let through.
TEST_F(LayerTreeTest, JudgesEachIncludeByTheFoldersOfBothEnds) {
    const struct {
        const char* file;
        const char* include;
        const char* reason;  // empty when allowed
    } cases[] = {
        {"App/mid/Mid.cpp", "base/Base.h", ""},
        {"App/mid/Mid.cpp", "mid/Mid.h", ""},
        {"App/mid/Mid.cpp", "Mid.h", ""},
        {"App/left/Left.cpp", "mid/Mid.h", ""},
        {"App/mid/Mid.cpp", "left/Left.h", "App/mid may not include App/left"},
        {"base/Base.cpp", "mid/Mid.h", "base may not include App/mid"},
        {"App/left/Left.cpp", "right/Right.h", "App/left may not include App/right"},
        {"App/mid/Mid.cpp", "prog/Prog.h", "App/mid may not include prog"},
        {"prog/Prog.cpp", "base/Base.h", ""},
        {"prog/Prog.cpp", "mid/Mid.h", "prog may not include App/mid"},
        {"App/mid/Mid.cpp", "help/Helper.h", "only test code includes the test helpers of help"},
        {"App/mid/Mid.cpp", "mid/tests/MidFake.h", "only test code includes a tests/ header"},
        {"App/mid/tests/Mid_test.cpp", "help/Helper.h", ""},
        {"App/left/tests/Left_test.cpp", "mid/tests/MidFake.h", ""},
        {"App/left/tests/Left_test.cpp", "right/Right.h", "App/left may not include App/right"},
        {"base/tests/Base_test.cpp", "mid/tests/MidFake.h", "base may not include App/mid"},
        {"help/Helper.cpp", "mid/Mid.h", "help may not include App/mid"},
        {"tools/t/main.cpp", "right/Right.h", ""},
        {"tools/t/main.cpp", "help/Helper.h", ""},
        {"App/mid/Mid.cpp", "vendor/NotInTheTree.h", ""},
    };
    for (const auto& c : cases) {
        const std::vector<LayerViolation> violations = Check(c.file, c.include);
        const std::string expected = c.reason;
        // Only the first violation's reason is compared; an empty reason means no violation was
        // expected.
        EXPECT_EQ(violations.empty() ? "" : violations.front().reason, expected) << c.file << " -> " << c.include;
        if (!violations.empty()) {
            EXPECT_EQ(violations.front().line, 2);
        }
    }
}

// A file in no folder of the rules is reported on its own, whatever it includes.
TEST_F(LayerTreeTest, AFileOutsideEveryFolderIsReported) {
    const std::vector<LayerViolation> violations = Check("stray/Stray.cpp", "base/Base.h");
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations.front().reason, "the file lies in no folder of layers.txt");
}

TEST_F(LayerTreeTest, TheTreeWalkFindsUpwardIncludesAndSkipsBuildFolders) {
    // base sits below App/right, so this include points upward and must be found by the walk.
    std::ofstream(m_root / "base/Bad.cpp") << "#include \"right/Right.h\"\n";
    std::filesystem::create_directories(m_root / "build/stray");
    // A CMakeCache.txt marks build a build folder, so its Gen.cpp must not be reported although it
    // holds the same include.
    std::ofstream(m_root / "build/CMakeCache.txt") << "";
    std::ofstream(m_root / "build/stray/Gen.cpp") << "#include \"right/Right.h\"\n";
    const std::vector<LayerViolation> violations = m_rules.CheckTree(m_root);
    // Exactly one violation: the one in base/Bad.cpp, none from the build folder.
    ASSERT_EQ(violations.size(), 1u) << Describe(violations);
    EXPECT_EQ(violations.front().file, "base/Bad.cpp");
}

// The source tree itself keeps to layers.txt.
TEST(LayeringTest, NoIncludePointsAgainstTheLayerOrder) {
    // TOVRA_SOURCE_DIR names the source tree whose layers.txt and files are checked.
    std::ifstream in(std::filesystem::path(TOVRA_SOURCE_DIR) / "layers.txt");
    ASSERT_TRUE(in) << "layers.txt is missing";
    std::ostringstream text;
    text << in.rdbuf();
    LayerRules rules;
    std::string error;
    ASSERT_TRUE(rules.Parse(text.str(), &error)) << "layers.txt: " << error;
    const std::vector<LayerViolation> violations = rules.CheckTree(TOVRA_SOURCE_DIR);
    EXPECT_TRUE(violations.empty()) << Describe(violations);
}

}  // namespace
