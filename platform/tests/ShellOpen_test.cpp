// Tests of opening a document with a program.
#include "platform/ShellOpen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testing/ArgumentRecorder.h"
#include "testing/FileText.h"
#include "testing/TempRoot.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(ShellOpenTest, StartsTheProgramWithTheTargetAsItsOnlyArgument) {
    testing_support::TempRoot root;
    const fs::path opener = root.Path() / "opener";
    const fs::path record = root.Path() / "opened";
    testing_support::WriteArgumentRecorder(opener, record);
    // The target carries a semicolon and a touch command, so a launch that went through a shell
    // would run the command and create the injected file that is checked for below.
    const std::string target = "http://127.0.0.1:8080/www/index.htm; touch '" + (root.Path() / "injected").string() +
                               "'";
    ASSERT_TRUE(OpenWithProgram(opener.string(), target));
    // The program starts on its own, so the record is polled for up to ten seconds; more than two
    // characters means the count, the separator and at least part of the argument have been
    // written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = testing_support::ReadFileText(record);
        if (text.size() > 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // "1|" followed by the whole target means the program got exactly one argument, the target as
    // given.
    EXPECT_EQ(text, "1|" + target);
    EXPECT_FALSE(fs::exists(root.Path() / "injected"));
    EXPECT_FALSE(OpenWithProgram((root.Path() / "no-such-program").string(), "x"));
}

}  // namespace
}  // namespace platform
