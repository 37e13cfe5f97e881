// A process that answers reads from memory never returns a value older than a
// write another process has finished, whatever name of the file or program
// that process wrote through, and keeps answering from memory when nothing
// changed or a writer died.
#include "platform/Registry.h"
#include "platform/RegistryDatabase.h"
#include "platform/RegistryReadCache.h"
#include "platform/RegistryStore.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kKey[] = "SOFTWARE\\Stale";
constexpr char kName[] = "Seq";
// Bounds every loop that waits on a writer, so a hung writer fails the test.
constexpr auto kWatchdog = std::chrono::seconds(60);

// A value that carries its sequence number in every word, so a read of half
// of one write and half of another shows.
using Sequenced = std::array<std::uint64_t, 8>;

Sequenced Encode(std::uint64_t sequence) {
    Sequenced value;
    value.fill(sequence);
    return value;
}

// What the writer process tells the reader, in memory both share: the
// sequence number of the last write whose call has returned.
struct Shared {
    std::atomic<std::uint64_t> lastReturned{0};
    std::atomic<bool> done{false};
};

// A page shared with the children forked after it is made.
class SharedPage {
public:
    SharedPage() {
        void* page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED)
            m_shared = new (page) Shared;
    }
    ~SharedPage() {
        if (m_shared != nullptr)
            munmap(m_shared, sizeof(Shared));
    }
    SharedPage(const SharedPage&) = delete;
    SharedPage& operator=(const SharedPage&) = delete;
    Shared* operator->() const { return m_shared; }
    Shared& operator*() const { return *m_shared; }
    bool Ready() const { return m_shared != nullptr; }

private:
    Shared* m_shared = nullptr;
};

bool WriteSequence(std::uint64_t sequence) {
    HKEY key = 0;
    if (CreateRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &key, nullptr) != kRegSuccess)
        return false;
    const Sequenced value = Encode(sequence);
    const bool written = SetRegValue(key, kName, REG_BINARY, reinterpret_cast<const std::uint8_t*>(value.data()),
                                     sizeof value) == kRegSuccess;
    CloseRegKey(key);
    return written;
}

// One read as the reader sees it: the result, and whether the value was one
// whole write, with its sequence number.
struct Read {
    std::uint32_t result = kRegSuccess;
    bool whole = false;
    std::uint64_t sequence = 0;
};

// How a reader reads the value: through its subkey path in one call, or by
// opening the key, querying it and closing it.
enum class ReadWay { BySubkey, ByOpening };

Read ReadSequence(ReadWay way = ReadWay::BySubkey) {
    Sequenced value{};
    std::uint32_t size = sizeof value;
    auto* data = reinterpret_cast<std::uint8_t*>(value.data());
    Read read;
    switch (way) {
    case ReadWay::BySubkey:
        read.result = QueryRegSubkeyValue(HKEY_LOCAL_MACHINE, kKey, kName, nullptr, data, &size);
        break;
    case ReadWay::ByOpening: {
        HKEY key = 0;
        read.result = OpenRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_READ, &key);
        if (read.result == kRegSuccess)
            read.result = QueryRegValue(key, kName, nullptr, data, &size);
        CloseRegKey(key);
        break;
    }
    }
    read.whole = size == sizeof value && value == Encode(value[0]);
    read.sequence = value[0];
    return read;
}

std::uint64_t CacheHits() { return registry_detail::RegistryStore::Instance().Cache().Hits(); }

// Writes sequence numbers first to last through the registry under the file
// name path (empty: the default), telling the reader after each.
std::function<bool(Shared&, std::uint64_t, std::uint64_t)> LibraryWriter(const std::string& path) {
    return [path](Shared& shared, std::uint64_t first, std::uint64_t last) {
        SetRegistryFile(path);
        for (std::uint64_t sequence = first; sequence <= last; ++sequence) {
            if (!WriteSequence(sequence))
                return false;
            shared.lastReturned.store(sequence, std::memory_order_release);
            usleep(200);
        }
        return true;
    };
}

// The same with SQLite alone, as a program that knows nothing of the
// registry but its tables would write.
bool PlainSqliteWriter(const std::string& path, Shared& shared, std::uint64_t first, std::uint64_t last) {
    sqlite3* db = nullptr;
    sqlite3_stmt* update = nullptr;
    bool written = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                   sqlite3_busy_timeout(db, 15000) == SQLITE_OK &&
                   sqlite3_prepare_v2(db, "UPDATE reg_values SET data = ?1 WHERE fold = CAST('SEQ' AS BLOB)", -1,
                                      &update, nullptr) == SQLITE_OK;
    for (std::uint64_t sequence = first; written && sequence <= last; ++sequence) {
        const Sequenced value = Encode(sequence);
        written = sqlite3_bind_blob(update, 1, value.data(), sizeof value, SQLITE_STATIC) == SQLITE_OK &&
                  sqlite3_step(update) == SQLITE_DONE && sqlite3_changes(db) == 1;
        sqlite3_reset(update);
        if (written)
            shared.lastReturned.store(sequence, std::memory_order_release);
        usleep(200);
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
    return written;
}

// Forks a process that runs write(shared, first, last) and exits with its success.
pid_t StartWriter(Shared& shared, std::uint64_t first, std::uint64_t last,
                  const std::function<bool(Shared&, std::uint64_t, std::uint64_t)>& write) {
    const pid_t child = fork();
    if (child == 0) {
        const bool written = write(shared, first, last);
        shared.done.store(true);
        _exit(written ? 0 : 1);
    }
    return child;
}

// Reads and checks every value against the writer's last returned write: no
// older one (stale), none more than one write ahead of it, none torn. The
// reads take turns through the subkey path and by opening the key.
class Checker {
public:
    explicit Checker(const Shared& shared) : m_shared(shared) {}

    Read Check() {
        const std::uint64_t before = m_shared.lastReturned.load(std::memory_order_acquire);
        const Read read = ReadSequence(m_reads % 2 == 0 ? ReadWay::BySubkey : ReadWay::ByOpening);
        const std::uint64_t after = m_shared.lastReturned.load(std::memory_order_acquire);
        ++m_reads;
        if (read.result != kRegSuccess || !read.whole)
            ++m_torn;
        else if (read.sequence < before)
            ++m_stale;
        else if (read.sequence > after + 1)
            ++m_ahead;
        return read;
    }

    void ExpectNoFault() const {
        EXPECT_GT(m_reads, 0u);
        EXPECT_EQ(0u, m_stale) << "stale reads of " << m_reads;
        EXPECT_EQ(0u, m_torn) << "torn or failed reads of " << m_reads;
        EXPECT_EQ(0u, m_ahead) << "reads ahead of the writer of " << m_reads;
    }

private:
    const Shared& m_shared;
    std::uint64_t m_reads = 0;
    std::uint64_t m_stale = 0;
    std::uint64_t m_torn = 0;
    std::uint64_t m_ahead = 0;
};

int Wait(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

class RegistryStaleReadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_shared.Ready());
        ASSERT_TRUE(WriteSequence(0));
        ASSERT_EQ(0u, ReadSequence().sequence);
    }

    std::string File() const { return m_root.Registry().string(); }

    testing_support::TempRoot m_root;
    SharedPage m_shared;
};

TEST_F(RegistryStaleReadsTest, NoReadIsOlderThanAnotherProcessesFinishedWrite) {
    const std::string link = (m_root.Path() / "link.db").string();
    ASSERT_EQ(0, symlink(File().c_str(), link.c_str()));
    struct Case {
        const char* name;
        std::function<bool(Shared&, std::uint64_t, std::uint64_t)> write;
    };
    const std::vector<Case> cases = {
        {"the same path", LibraryWriter("")},
        {"a symbolic link", LibraryWriter(link)},
        {"plain SQLite", [this](Shared& shared, std::uint64_t first,
                                std::uint64_t last) { return PlainSqliteWriter(File(), shared, first, last); }},
    };
    constexpr std::uint64_t kWrites = 300;
    std::uint64_t next = 1;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        m_shared->done.store(false);
        m_shared->lastReturned.store(next - 1);
        const std::uint64_t hits = CacheHits();
        const pid_t writer = StartWriter(*m_shared, next, next + kWrites - 1, test.write);
        ASSERT_GT(writer, 0);
        Checker checker(*m_shared);
        const auto deadline = Clock::now() + kWatchdog;
        while (!m_shared->done.load() && Clock::now() < deadline)
            checker.Check();
        const int status = Wait(writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed";
        next += kWrites;
        EXPECT_EQ(next - 1, checker.Check().sequence);
        checker.ExpectNoFault();
        // Between the writes the reads were answered from memory.
        EXPECT_GT(CacheHits(), hits);
    }
}

// A writer killed at a random point of its writes leaves nothing stale, and
// this process answers from memory again within a second.
TEST_F(RegistryStaleReadsTest, WriterKilledAtRandomLeavesNothingStale) {
    constexpr int kRounds = 12;
    constexpr std::uint64_t kWrites = 50;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Checker checker(*m_shared);
    std::uint64_t next = 1;
    std::chrono::microseconds writing{0};
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        m_shared->done.store(false);
        m_shared->lastReturned.store(next - 1);
        // The first round runs to its end and times the writes; the others are killed within that time.
        std::uniform_int_distribution<std::int64_t> pick(0, writing.count());
        const auto killAt = Clock::now() + std::chrono::microseconds(pick(random));
        const auto started = Clock::now();
        const pid_t writer = StartWriter(*m_shared, next, next + kWrites - 1, LibraryWriter(""));
        ASSERT_GT(writer, 0);
        const auto deadline = started + kWatchdog;
        while (!m_shared->done.load() && Clock::now() < deadline && (round == 0 || Clock::now() < killAt))
            checker.Check();
        if (round == 0)
            writing = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
        else
            kill(writer, SIGKILL);
        const int status = Wait(writer);
        ASSERT_NE(-1, status);
        if (round == 0) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed";
        }
        // A write that committed but was killed before it could say so is one ahead.
        const Read after = checker.Check();
        next = after.sequence + 1;
        const std::uint64_t hits = CacheHits();
        const auto back = Clock::now() + std::chrono::seconds(1);
        while (CacheHits() == hits && Clock::now() < back)
            checker.Check();
        EXPECT_GT(CacheHits(), hits) << "reads still go to the database a second after the writer died";
    }
    checker.ExpectNoFault();
}

// A second name of the file is refused in every process that opens it by
// either name, with the reason, so no write through it can go unseen.
TEST_F(RegistryStaleReadsTest, HardLinkedFileIsRefused) {
    const std::string hardLink = (m_root.Path() / "hard.db").string();
    const auto refused = [&](const std::string& path) {
        SetRegistryFile(path);
        return !WriteSequence(1) && RegistryFileFailure().find("hard links") != std::string::npos;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(link(File().c_str(), hardLink.c_str()) == 0 && refused(hardLink) && refused(File()) ? 0 : 1);
    const int status = Wait(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write through a hard-linked name was not refused";
    EXPECT_EQ(0u, ReadSequence().sequence);

    ASSERT_EQ(0, unlink(hardLink.c_str()));
    m_shared->done.store(false);
    const pid_t writer = StartWriter(*m_shared, 1, 1, LibraryWriter(""));
    ASSERT_GT(writer, 0);
    const int written = Wait(writer);
    ASSERT_TRUE(WIFEXITED(written) && WEXITSTATUS(written) == 0) << "a write after the link was removed failed";
    EXPECT_EQ(1u, ReadSequence().sequence);
    EXPECT_EQ("", RegistryFileFailure());
}

// Copies the database at from over the one at to, as a restore from a backup does.
bool CopyDatabase(const std::string& from, const std::string& to) {
    constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* source = nullptr;
    sqlite3* destination = nullptr;
    bool copied = sqlite3_open_v2(from.c_str(), &source, kFlags, nullptr) == SQLITE_OK &&
                  sqlite3_open_v2(to.c_str(), &destination, kFlags, nullptr) == SQLITE_OK &&
                  sqlite3_busy_timeout(destination, 15000) == SQLITE_OK;
    if (copied) {
        sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
        copied = backup != nullptr && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        copied &= sqlite3_backup_finish(backup) == SQLITE_OK;
    }
    sqlite3_close(destination);
    sqlite3_close(source);
    return copied;
}

// A read of a value as the reader reads it: its text, or the error.
using TextReader = std::function<std::string(const std::string& path)>;

std::string TextOrError(std::uint32_t result, const char* text) {
    return result == kRegSuccess ? std::string(text) : "error " + std::to_string(result);
}

// The value "Value" of a key, read through its subkey path in one call.
std::string ReadBySubkey(const std::string& path) {
    char text[2] = {};
    std::uint32_t size = sizeof text;
    const std::uint32_t result = QueryRegSubkeyValue(HKEY_LOCAL_MACHINE, path.c_str(), "Value", nullptr,
                                                     reinterpret_cast<std::uint8_t*>(text), &size);
    return TextOrError(result, text);
}

// The same value read by opening the key, querying it and closing it.
std::string ReadByOpening(const std::string& path) {
    HKEY key = 0;
    if (const std::uint32_t opened = OpenRegKey(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &key);
        opened != kRegSuccess)
        return TextOrError(opened, "");
    char text[2] = {};
    std::uint32_t size = sizeof text;
    const std::uint32_t result = QueryRegValue(key, "Value", nullptr, reinterpret_cast<std::uint8_t*>(text), &size);
    CloseRegKey(key);
    return TextOrError(result, text);
}

// A key read before is looked for by its id only while the id is still its
// own: not once the key was deleted, nor after a restore from a backup, which
// brings back key ids that were used since, where another key may have them.
// Both ways of reading remember the key: a read through the subkey path, and
// an open, which then proves the key is still there by its values.
TEST_F(RegistryStaleReadsTest, DeletedOrRestoredKeysAreNotReadByTheirOldIds) {
    const std::string backup = (m_root.Path() / "backup.db").string();
    const auto set = [](const std::string& path, const char* text) {
        HKEY key = 0;
        const bool done = CreateRegKey(HKEY_LOCAL_MACHINE, path.c_str(), KEY_ALL_ACCESS, &key, nullptr) ==
                              kRegSuccess &&
                          SetRegValue(key, "Value", REG_SZ, reinterpret_cast<const std::uint8_t*>(text), 2) ==
                              kRegSuccess;
        CloseRegKey(key);
        return done;
    };
    const std::vector<std::pair<std::string, TextReader>> readers = {{"SOFTWARE\\BySubkey\\", ReadBySubkey},
                                                                     {"SOFTWARE\\ByOpening\\", ReadByOpening}};
    for (const auto& [parent, read] : readers) {
        SCOPED_TRACE(parent);
        ASSERT_TRUE(CopyDatabase(File(), backup));
        ASSERT_TRUE(set(parent + "Second", "1"));
        ASSERT_EQ("1", read(parent + "Second"));
        // A key deleted and made again has a new id, which the next read finds.
        ASSERT_EQ(kRegSuccess, DeleteRegTree(HKEY_LOCAL_MACHINE, (parent + "Second").c_str()));
        ASSERT_TRUE(set(parent + "Second", "2"));
        ASSERT_EQ("2", read(parent + "Second"));
        ASSERT_TRUE(CopyDatabase(backup, File()));
        // The keys made after the restore take the ids that Second had.
        ASSERT_TRUE(set(parent + "First", "0"));
        ASSERT_TRUE(set(parent + "Third", "3"));
        EXPECT_EQ("error " + std::to_string(kRegNotFound), read(parent + "Second"));
        EXPECT_EQ("3", read(parent + "Third"));
    }
}

// An open after another process's write reads the first values of its key
// with it, as they are after that write, so the queries that follow are
// answered from memory; the other values, and one too large to keep, are
// read from the database, and a key deleted meanwhile is not found.
TEST_F(RegistryStaleReadsTest, OpenAfterAnotherProcessesWriteReadsItsValuesAhead) {
    constexpr char kReadAheadKey[] = "SOFTWARE\\ReadAhead";
    constexpr int kValues = 40;
    const std::vector<std::uint8_t> large(registry_detail::RegistryReadCache::kMaxValueSize + 1, 7);
    const auto name = [](int index) { return "V" + std::to_string(100 + index); };
    // Writes every value, each holding its index and the round, in another process.
    const auto writeInChild = [&](int round) {
        const pid_t child = fork();
        if (child == 0) {
            HKEY key = 0;
            bool written = CreateRegKey(HKEY_LOCAL_MACHINE, kReadAheadKey, KEY_ALL_ACCESS, &key, nullptr) ==
                           kRegSuccess;
            for (int index = 0; written && index < kValues; ++index) {
                const std::uint8_t data[2] = {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(round)};
                written = SetRegValue(key, name(index).c_str(), REG_BINARY, data, sizeof data) == kRegSuccess;
            }
            written = written && SetRegValue(key, "V1000", REG_BINARY, large.data(),
                                             static_cast<std::uint32_t>(large.size())) == kRegSuccess;
            _exit(written ? 0 : 1);
        }
        const int status = Wait(child);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    for (const int round : {1, 2}) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(writeInChild(round));
        HKEY key = 0;
        ASSERT_EQ(kRegSuccess, OpenRegKey(HKEY_LOCAL_MACHINE, kReadAheadKey, KEY_READ, &key));
        std::size_t fromMemory = 0;
        for (int index = 0; index < kValues; ++index) {
            std::uint8_t data[2] = {};
            std::uint32_t size = sizeof data;
            const std::uint64_t hits = CacheHits();
            ASSERT_EQ(kRegSuccess, QueryRegValue(key, name(index).c_str(), nullptr, data, &size));
            fromMemory += CacheHits() - hits;
            EXPECT_EQ(index, data[0]);
            EXPECT_EQ(round, data[1]);
        }
        RegValue value;
        ASSERT_EQ(kRegSuccess, ReadRegValue(key, "V1000", &value));
        EXPECT_EQ(large, value.data);
        // The values read ahead are the first by name, and V1000, too large to keep, is one of them.
        EXPECT_EQ(registry_detail::RegistryDatabase::kReadAhead - 1, fromMemory);
        CloseRegKey(key);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(DeleteRegTree(HKEY_LOCAL_MACHINE, kReadAheadKey) == kRegSuccess ? 0 : 1);
    ASSERT_EQ(0, Wait(child));
    HKEY key = 0;
    EXPECT_EQ(kRegNotFound, OpenRegKey(HKEY_LOCAL_MACHINE, kReadAheadKey, KEY_READ, &key));
}

// Only a change moves the file's change marker: opening or creating keys
// that exist, reading and a rolled-back write in another process leave this
// process answering from memory.
TEST_F(RegistryStaleReadsTest, WhatChangesNothingKeepsTheCache) {
    const auto openExisting = [] {
        HKEY opened = 0;
        HKEY created = 0;
        std::uint32_t disposition = 0;
        const bool done = OpenRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &opened) == kRegSuccess &&
                          CreateRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &created, &disposition) ==
                              kRegSuccess &&
                          disposition == REG_OPENED_EXISTING_KEY && ReadSequence().sequence == 0;
        CloseRegKey(opened);
        CloseRegKey(created);
        return done;
    };
    const auto rolledBack = [] {
        RegistryTransaction transaction;
        return transaction.Begin() == kRegSuccess && WriteSequence(7);
    };
    for (const auto& [name, change] : {std::pair<const char*, std::function<bool()>>{"open and create", openExisting},
                                       {"rolled-back write", rolledBack}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(0u, ReadSequence().sequence);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(change() ? 0 : 1);
        const int status = Wait(child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::uint64_t hits = CacheHits();
        EXPECT_EQ(0u, ReadSequence().sequence);
        EXPECT_EQ(hits + 1, CacheHits());
    }
}

}  // namespace
}  // namespace platform
