// Reads that a process answers from memory stay exact: the next read after
// another process's change, a transaction's commit or rollback or a change of
// store file gives what the store holds.
#include "platform/Registry.h"
#include "platform/tests/InOtherProcess.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr char kParent[] = "SOFTWARE\\Cache";
constexpr char kKey[] = "SOFTWARE\\Cache\\Key";

bool WriteText(const char* path, const char* text) {
    HKEY key = 0;
    if (CreateRegKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &key, nullptr) != kRegSuccess)
        return false;
    const bool written = SetRegValue(key, "v", REG_SZ, reinterpret_cast<const std::uint8_t*>(text),
                                     static_cast<std::uint32_t>(std::char_traits<char>::length(text))) == kRegSuccess;
    CloseRegKey(key);
    return written;
}

bool DeleteValue(const char* path) {
    HKEY key = 0;
    if (OpenRegKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &key) != kRegSuccess)
        return false;
    const bool deleted = DeleteRegValue(key, "v") == kRegSuccess;
    CloseRegKey(key);
    return deleted;
}

bool DeleteKey(const char* path) { return DeleteRegTree(HKEY_LOCAL_MACHINE, path) == kRegSuccess; }

// The value "v" read through key, or below it at subkey: the result, and the
// text when there is one.
struct Read {
    std::uint32_t result = kRegSuccess;
    std::string text;
    bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read) { return out << read.result << " '" << read.text << "'"; }

Read ReadText(HKEY key, const char* subkey = nullptr) {
    char buffer[64] = {};
    std::uint32_t size = sizeof buffer;
    auto* data = reinterpret_cast<std::uint8_t*>(buffer);
    const std::uint32_t result = subkey == nullptr ? QueryRegValue(key, "v", nullptr, data, &size)
                                                   : QueryRegSubkeyValue(key, subkey, "v", nullptr, data, &size);
    return {result, result == kRegSuccess ? std::string(buffer, size) : ""};
}

// What this process sees of the key: whether it opens, the value through a
// handle opened before (0 when the key was missing then), and the value read
// below the parent key.
struct Seen {
    std::uint32_t open = kRegSuccess;
    Read held;
    Read below;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "open " << seen.open << ", held " << seen.held << ", below " << seen.below;
}

Seen Look(HKEY held, HKEY parent) {
    Seen seen;
    HKEY key = 0;
    seen.open = OpenRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_READ, &key);
    CloseRegKey(key);
    seen.held = ReadText(held);
    seen.below = ReadText(parent, "Key");
    return seen;
}

// A key and its value "old" in a fresh store, with handles to the key and its
// parent; Look() reads it twice, so that the second read comes from what the
// first one kept.
class RegistryChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteText(kKey, "old"));
        ASSERT_EQ(kRegSuccess, OpenRegKey(HKEY_LOCAL_MACHINE, kParent, KEY_ALL_ACCESS, &m_parent));
        ASSERT_EQ(kRegSuccess, OpenRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &m_held));
    }
    void TearDown() override {
        CloseRegKey(m_held);
        CloseRegKey(m_parent);
    }

    Seen Look() {
        const Seen first = platform::Look(m_held, m_parent);
        EXPECT_EQ(first, platform::Look(m_held, m_parent));
        return first;
    }

    testing_support::TempRoot m_root;
    HKEY m_parent = 0;
    HKEY m_held = 0;
};

const Seen kOld = {kRegSuccess, {kRegSuccess, "old"}, {kRegSuccess, "old"}};
const Seen kNew = {kRegSuccess, {kRegSuccess, "new"}, {kRegSuccess, "new"}};

TEST_F(RegistryChangesTest, AnotherProcessesChangeIsSeenByTheNextRead) {
    struct Case {
        const char* name;
        std::function<bool()> before;  // in this process, before its reads
        std::function<bool()> change;  // in another process
        Seen after;
    };
    const std::vector<Case> cases = {
        {"value rewritten", nullptr, [] { return WriteText(kKey, "new"); }, kNew},
        {"value deleted",
         nullptr,
         [] { return DeleteValue(kKey); },
         {kRegSuccess, {kRegNotFound, ""}, {kRegNotFound, ""}}},
        {"value made", [] { return DeleteValue(kKey); }, [] { return WriteText(kKey, "new"); }, kNew},
        {"key deleted",
         nullptr,
         [] { return DeleteKey(kKey); },
         {kRegNotFound, {kRegKeyDeleted, ""}, {kRegNotFound, ""}}},
        {"key deleted and made again",
         nullptr,
         [] { return DeleteKey(kKey) && WriteText(kKey, "new"); },
         {kRegSuccess, {kRegKeyDeleted, ""}, {kRegSuccess, "new"}}},
        {"key made",
         [] { return DeleteKey(kKey); },
         [] { return WriteText(kKey, "new"); },
         // The handle held from before now names a deleted key.
         {kRegSuccess, {kRegKeyDeleted, ""}, {kRegSuccess, "new"}}},
        {"another key written", nullptr, [] { return WriteText("SOFTWARE\\Other", "new"); }, kOld},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        DeleteKey(kKey);
        ASSERT_TRUE(WriteText(kKey, "old"));
        CloseRegKey(m_held);
        ASSERT_EQ(kRegSuccess, OpenRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &m_held));
        if (test.before) {
            ASSERT_TRUE(test.before());
        }
        Look();
        ASSERT_TRUE(InOtherProcess(test.change));
        EXPECT_EQ(test.after, Look());
    }
}

// A pipe each way between this process and a child, for one byte at a time.
class Signals {
public:
    Signals() {
        if (pipe(m_toChild) != 0 || pipe(m_toParent) != 0)
            m_toChild[0] = -1;
    }
    ~Signals() {
        for (int file : {m_toChild[0], m_toChild[1], m_toParent[0], m_toParent[1]})
            close(file);
    }
    bool Ready() const { return m_toChild[0] >= 0; }
    bool TellChild() { return write(m_toChild[1], "x", 1) == 1; }
    bool TellParent() { return write(m_toParent[1], "x", 1) == 1; }
    bool AwaitChild() { return Await(m_toParent[0]); }
    bool AwaitParent() { return Await(m_toChild[0]); }

private:
    static bool Await(int file) {
        char byte = 0;
        return read(file, &byte, 1) == 1;
    }
    int m_toChild[2] = {-1, -1};
    int m_toParent[2] = {-1, -1};
};

// While another process has a transaction open, reads see the store as it
// was, and the first read after its commit sees the change.
TEST_F(RegistryChangesTest, AnotherProcessesTransactionIsSeenWhenCommitted) {
    Signals signals;
    ASSERT_TRUE(signals.Ready());
    Look();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RegistryTransaction transaction;
        const bool done = transaction.Begin() == kRegSuccess && WriteText(kKey, "new") && DeleteValue(kKey) &&
                          WriteText(kKey, "new") && signals.TellParent() && signals.AwaitParent() &&
                          transaction.Commit() == kRegSuccess;
        _exit(done ? 0 : 1);
    }
    ASSERT_TRUE(signals.AwaitChild());
    EXPECT_EQ(kOld, Look());
    ASSERT_TRUE(signals.TellChild());
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(kNew, Look());
}

// Inside its own transaction a process reads its own changes; after a commit
// it reads them from the store, after a rollback what was there before.
TEST_F(RegistryChangesTest, OwnTransactionIsSeenInsideAndAfterItsEnd) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        ASSERT_TRUE(WriteText(kKey, "old"));
        EXPECT_EQ(kOld, Look());
        RegistryTransaction transaction;
        ASSERT_EQ(kRegSuccess, transaction.Begin());
        ASSERT_TRUE(WriteText(kKey, "new"));
        EXPECT_EQ(kNew, Look());
        if (commit)
            ASSERT_EQ(kRegSuccess, transaction.Commit());
        else
            transaction.Rollback();
        EXPECT_EQ(commit ? kNew : kOld, Look());
    }
}

// Stores opened one after another in a process answer each from its own
// reads, though their keys have the same ids.
TEST_F(RegistryChangesTest, EachFileKeepsItsOwnReads) {
    const std::string second = (m_root.Path() / "second.db").string();
    EXPECT_EQ(kOld, Look());
    SetRegistryFile(second);
    ASSERT_TRUE(WriteText(kKey, "new"));
    HKEY parent = 0;
    ASSERT_EQ(kRegSuccess, OpenRegKey(HKEY_LOCAL_MACHINE, kParent, KEY_READ, &parent));
    EXPECT_EQ((Read{kRegSuccess, "new"}), ReadText(parent, "Key"));
    EXPECT_EQ((Read{kRegSuccess, "new"}), ReadText(parent, "Key"));
    SetRegistryFile("");
    EXPECT_EQ(kRegInvalidHandle, ReadText(parent, "Key").result);
    ASSERT_EQ(kRegSuccess, OpenRegKey(HKEY_LOCAL_MACHINE, kParent, KEY_READ, &parent));
    EXPECT_EQ((Read{kRegSuccess, "old"}), ReadText(parent, "Key"));
    CloseRegKey(parent);
}

}  // namespace
}  // namespace platform
