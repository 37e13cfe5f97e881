// Every script case of tests/cases runs with all the installer's operators in
// a fresh data root, with the test archive as the installer's own file, and
// must show its transcript and run code and leave the files and registry
// values it names. Besides the lines of ScriptCase.h, a case may say:
//   #= given file PATH TEXT     a file made before the run (PATH a script path)
//   #= given readonly PATH      that file made read-only
//   #= given exec PATH          that file made executable
//   #= given version PATH A.B.C.D   a file holding a version block of that version
//   #= file PATH TEXT           a file that must hold TEXT afterwards
//   #= nofile PATH              a path that must not exist afterwards
//   #= reg KEY|NAME|VALUE       a registry value afterwards: "dword N" or "sz TEXT"
//   #= noreg KEY|NAME           a registry value that must not exist afterwards
//   #= privileged TEXT          a line the privileged module must have recorded
// TEXT may hold \n for a line feed.
#include "installer/script/Interpreter.h"
#include "installer/system/InstallerState.h"
#include "installer/system/ScriptPaths.h"
#include "installer/testing/ScriptCase.h"
#include "platform/Registry.h"
#include "testing/FileText.h"
#include "testing/TempRoot.h"
#include "updateserver/mkarc/ArchiveWriter.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileText;
using testing_support::WriteFileText;

const fs::path kCaseFolder = TOVRA_SOURCE_DIR "/installer/system/tests/cases";

std::string Unescape(std::string text) {
    for (std::size_t at; (at = text.find("\\n")) != std::string::npos;)
        text.replace(at, 2, "\n");
    return text;
}

fs::path Native(const std::string& scriptPath) {
    const std::optional<std::string> native = ryq::NativePath(scriptPath);
    EXPECT_TRUE(native.has_value()) << scriptPath;
    return native.value_or("/nonexistent");
}

// "WORD REST": the first word and the rest of a directive.
std::pair<std::string, std::string> SplitWord(const std::string& text) {
    const std::size_t space = text.find(' ');
    if (space == std::string::npos)
        return {text, {}};
    return {text.substr(0, space), text.substr(space + 1)};
}

std::vector<std::string> SplitBars(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, '|');)
        parts.push_back(part);
    return parts;
}

// The registry value at a script's key path, as text: a DWORD in decimal, a
// string without its NUL; none when it is missing.
std::optional<std::string> RegistryText(const std::string& keyPath, const std::string& name) {
    const platform::HKEY root = keyPath.rfind("HKCU", 0) == 0 ? platform::HKEY_CURRENT_USER
                                                              : platform::HKEY_LOCAL_MACHINE;
    const std::string subkey = keyPath.size() > 5 ? keyPath.substr(5) : std::string();
    platform::HKEY key = 0;
    if (platform::OpenRegKey(root, subkey.c_str(), platform::KEY_READ, &key) != platform::kRegSuccess)
        return std::nullopt;
    platform::RegValue value;
    const bool found = platform::ReadRegValue(key, name.c_str(), &value) == platform::kRegSuccess;
    platform::CloseRegKey(key);
    if (!found)
        return std::nullopt;
    if (value.type == platform::REG_DWORD) {
        std::uint32_t number = 0;
        std::memcpy(&number, value.data.data(), std::min<std::size_t>(4, value.data.size()));
        return "dword " + std::to_string(number);
    }
    std::string text(value.data.begin(), value.data.end());
    return (value.type == platform::REG_SZ ? "sz " : "type " + std::to_string(value.type) + " ") +
           text.substr(0, text.find('\0'));
}

// A file with some bytes, then a version block's signature, layout and
// file version words for "A.B.C.D", then more bytes.
std::string VersionBlockFile(const std::string& version) {
    unsigned parts[4] = {};
    std::sscanf(version.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    const std::uint32_t words[4] = {0xFEEF04BD, 0x00010000, parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]};
    std::string file = "leading bytes";
    for (std::uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8)
            file += static_cast<char>(word >> shift & 0xFF);
    }
    return file + "trailing bytes";
}

class SystemCases : public ::testing::TestWithParam<fs::path> {
protected:
    // The installer's own file for the run: a small program followed by an
    // archive with a file at the root and a folder of two levels.
    fs::path MakeInstallerFile() {
        const fs::path folder = m_root.Path() / "source";
        WriteFileText(folder / "stub", "stub program\n");
        WriteFileText(folder / "top.txt", "top\n");
        WriteFileText(folder / "a.txt", "alpha\n");
        WriteFileText(folder / "b.txt", "beta\n");
        const fs::path installer = m_root.Path() / "dist" / "setup.exe";
        fs::create_directories(installer.parent_path());
        std::string why;
        const bool written = mkarc::WriteArchive(installer.string(), (folder / "stub").string(),
                                                 {{"top.txt", (folder / "top.txt").string()},
                                                  {"payload\\a.txt", (folder / "a.txt").string()},
                                                  {"payload\\sub\\b.txt", (folder / "b.txt").string()}},
                                                 why);
        EXPECT_TRUE(written) << why;
        return installer;
    }

    void Prepare(const std::string& directive) {
        const auto [what, rest] = SplitWord(directive);
        if (what == "file") {
            const auto [path, text] = SplitWord(rest);
            WriteFileText(Native(path), Unescape(text));
        } else if (what == "exec") {
            fs::permissions(Native(rest), fs::perms::owner_exec, fs::perm_options::add);
        } else if (what == "version") {
            const auto [path, version] = SplitWord(rest);
            WriteFileText(Native(path), VersionBlockFile(version));
        } else if (what == "readonly") {
            fs::permissions(Native(rest), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        } else {
            ADD_FAILURE() << "unknown given: " << directive;
        }
    }

    void Check(const std::string& directive) {
        const auto [what, rest] = SplitWord(directive);
        if (what == "given")
            return;
        if (what == "file") {
            const auto [path, text] = SplitWord(rest);
            EXPECT_EQ(ReadFileText(Native(path)), Unescape(text)) << path;
        } else if (what == "nofile") {
            EXPECT_FALSE(fs::exists(Native(rest))) << rest;
        } else if (what == "reg") {
            const std::vector<std::string> parts = SplitBars(rest);
            ASSERT_EQ(parts.size(), 3u) << directive;
            EXPECT_EQ(RegistryText(parts[0], parts[1]), std::optional<std::string>(parts[2])) << directive;
        } else if (what == "noreg") {
            const std::vector<std::string> parts = SplitBars(rest);
            ASSERT_EQ(parts.size(), 2u) << directive;
            EXPECT_EQ(RegistryText(parts[0], parts[1]), std::nullopt) << directive;
        } else if (what == "privileged") {
            EXPECT_NE(ReadFileText(m_root.PrivilegedLog()).find(Unescape(rest) + "\n"), std::string::npos) << directive;
        } else {
            ADD_FAILURE() << "unknown expectation: " << directive;
        }
    }

    testing_support::TempRoot m_root;
};

TEST_P(SystemCases, ShowsItsTranscriptAndLeavesItsEffects) {
    const ryq::testing::ScriptCase scriptCase = ryq::testing::ReadScriptCase(GetParam());
    ASSERT_FALSE(scriptCase.script.empty()) << GetParam();
    ryq::InstallerState state{MakeInstallerFile().string()};
    for (const std::string& directive : scriptCase.expectations) {
        if (directive.rfind("given ", 0) == 0)
            Prepare(directive.substr(6));
    }
    ryq::testing::TranscriptHost host(scriptCase.input);
    ryq::Interpreter interpreter(host, ryq::Limits{.maxSteps = 1'000'000});
    ryq::AddInstallerOperators(interpreter, state);
    const int code = interpreter.Run(scriptCase.script);
    EXPECT_EQ(host.Transcript(), scriptCase.expectedTranscript);
    EXPECT_EQ(code, scriptCase.expectedCode);
    for (const std::string& directive : scriptCase.expectations)
        Check(directive);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemCases, ::testing::ValuesIn(ryq::testing::CaseFiles(kCaseFolder)),
                         [](const ::testing::TestParamInfo<fs::path>& info) { return info.param.stem().string(); });

}  // namespace
