// Tests of the process list: this process is listed with its program's name, and a child that is
// ended leaves the list.
#include "platform/Processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/Paths.h"

namespace platform {
namespace {

bool IsListed(ProcessId id, std::string* name = nullptr) {
    const std::vector<ProcessEntry> entries = ListProcesses();
    const auto found = std::find_if(entries.begin(), entries.end(), [id](const ProcessEntry& e) { return e.id == id; });
    if (found != entries.end() && name != nullptr)
        *name = found->programName;
    return found != entries.end();
}

TEST(ProcessesTest, ListsThisProcessByItsProgramsFileName) {
    std::string name;
    ASSERT_TRUE(IsListed(CurrentProcessId(), &name));
    EXPECT_EQ(name, std::filesystem::path(ModulePath()).filename().string());
    EXPECT_TRUE(IsListed(ParentProcessId()));
    EXPECT_NE(CurrentProcessId(), ParentProcessId());
}

TEST(ProcessesTest, AnEndedChildIsGone) {
    for (const EndHow how : {EndHow::kClose, EndHow::kTerminate}) {
        const ProcessId child = StartProgram({"sleep", "30"});
        ASSERT_NE(child, kNoProcess);
        EXPECT_TRUE(IsListed(child));
        ASSERT_TRUE(EndProcess(child, how));
        // The wait returns at the child's end, long before its sleep would.
        ASSERT_TRUE(WaitForProgram(child));
        EXPECT_FALSE(IsListed(child));
    }
}

}  // namespace
}  // namespace platform
