// Reads that go to the database share one read transaction: it holds while
// they come, it never hides another process's change or stops this process's
// own write, and it ends soon after the last read, so that another program
// can checkpoint the store's log.
#include "platform/Registry.h"
#include "platform/RegistryStore.h"
#include "platform/tests/InOtherProcess.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

namespace platform {
namespace {

using registry_detail::RegistryStore;

constexpr char kKey[] = "SOFTWARE\\Lease";

bool WriteText(const char* name, const char* text) {
    HKEY key = 0;
    if (CreateRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &key, nullptr) != kRegSuccess)
        return false;
    const bool written = SetRegValue(key, name, REG_SZ, reinterpret_cast<const std::uint8_t*>(text),
                                     static_cast<std::uint32_t>(std::char_traits<char>::length(text))) == kRegSuccess;
    CloseRegKey(key);
    return written;
}

std::string ReadText(const char* name) {
    char buffer[64] = {};
    std::uint32_t size = sizeof buffer;
    const std::uint32_t result = QueryRegSubkeyValue(HKEY_LOCAL_MACHINE, kKey, name, nullptr,
                                                     reinterpret_cast<std::uint8_t*>(buffer), &size);
    return result == kRegSuccess ? std::string(buffer, size) : "error " + std::to_string(result);
}

// Checkpoints the whole log and empties it through a connection of its own,
// as another program may, without waiting: false while a reader still uses
// the log.
bool CheckpointWholeLog() {
    sqlite3* db = nullptr;
    sqlite3_stmt* checkpoint = nullptr;
    bool whole = sqlite3_open_v2(RegistryFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                 sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &checkpoint, nullptr) == SQLITE_OK &&
                 sqlite3_step(checkpoint) == SQLITE_ROW;
    whole = whole && sqlite3_column_int(checkpoint, 0) == 0;
    sqlite3_finalize(checkpoint);
    sqlite3_close(db);
    return whole;
}

// Two values in a fresh store, each written so that the log holds them:
// reading both goes to the database, and the reads share a lease that one of
// them begins (the first or the second, as the reads before them went).
class RegistryLeaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteText("a", "one"));
        ASSERT_TRUE(WriteText("b", "two"));
    }
    void TearDown() override { RegistryStore::Instance().SetLeaseTime(RegistryStore::kLeaseTime); }

    testing_support::TempRoot m_root;
};

TEST_F(RegistryLeaseTest, ReadsShareATransactionThatHidesNoChangeAndStopsNoWrite) {
    RegistryStore::Instance().SetLeaseTime(std::chrono::minutes(1));
    ASSERT_EQ("one", ReadText("a"));
    ASSERT_EQ("two", ReadText("b"));
    EXPECT_FALSE(CheckpointWholeLog()) << "the reads hold no transaction";

    ASSERT_TRUE(InOtherProcess([] { return WriteText("b", "three"); }));
    EXPECT_EQ("three", ReadText("b")) << "a read in the lease missed another process's write";
    EXPECT_EQ("one", ReadText("a"));

    ASSERT_TRUE(WriteText("a", "four")) << "the lease stopped this process's own write";
    EXPECT_EQ("four", ReadText("a"));
    EXPECT_EQ("three", ReadText("b"));
}

// How late the lease may end on a busy machine: its thread wakes when the
// lease is due, and may wait for a core (on a machine loaded far beyond its
// cores, 99 of 100 leases ended within 21 ms of their time, the slowest in 250).
constexpr std::chrono::milliseconds kLateness{500};

TEST_F(RegistryLeaseTest, AnotherProgramCheckpointsSoonAfterTheLastRead) {
    using std::chrono::steady_clock;
    // The lease begins with one of the reads, after this, and is due at the
    // latest its time after their end.
    const steady_clock::time_point before = steady_clock::now();
    ASSERT_EQ("one", ReadText("a"));
    ASSERT_EQ("two", ReadText("b"));
    const steady_clock::time_point after = steady_clock::now();
    // Watchdog, far beyond the lease.
    const steady_clock::time_point deadline = after + std::chrono::seconds(5);
    bool whole = false;
    while (!(whole = CheckpointWholeLog()) && steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const steady_clock::time_point ended = steady_clock::now();
    ASSERT_TRUE(whole) << "the process still held a read transaction 5 s after its last read";
    EXPECT_GE(ended - before, RegistryStore::kLeaseTime) << "the lease ended before its time, or the reads held none";
    EXPECT_LE(ended - after, RegistryStore::kLeaseTime + kLateness)
        << "the lease held the log for " << std::chrono::duration<double, std::milli>(ended - after).count()
        << " ms after the last read";
}

}  // namespace
}  // namespace platform
