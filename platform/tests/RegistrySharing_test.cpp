// Several processes and threads writing and reading the same registry keys at
// once: no value is lost, no value is seen half-written, and a transaction's
// read-modify-write is never interleaved with another.
#include "platform/Registry.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr int kRounds = 150;
constexpr char kKey[] = "SOFTWARE\\Orvik Systems\\Tovra\\Shared";

std::string OwnName(int writer, int round) { return "w" + std::to_string(writer) + "-" + std::to_string(round); }

std::vector<std::uint8_t> OwnData(int writer, int round) {
    return std::vector<std::uint8_t>(16 + (round * 37) % 4000, static_cast<std::uint8_t>(writer * 31 + round));
}

// A blob that tells whether it is whole: its first byte is the fill of the
// rest, and its size is written next to it.
std::vector<std::uint8_t> SharedData(int writer, int round) {
    const std::uint32_t size = 2000 + static_cast<std::uint32_t>((writer * 700 + round * 13) % 1000);
    std::vector<std::uint8_t> data(size, static_cast<std::uint8_t>(writer * 31 + round));
    std::memcpy(data.data() + 1, &size, sizeof size);
    return data;
}

bool IsWhole(const std::vector<std::uint8_t>& data) {
    std::uint32_t size = 0;
    if (data.size() < 5)
        return false;
    std::memcpy(&size, data.data() + 1, sizeof size);
    if (size != data.size())
        return false;
    for (std::size_t i = 5; i < data.size(); ++i) {
        if (data[i] != data[0])
            return false;
    }
    return true;
}

// Adds one to the DWORD "counter" in one transaction.
std::string Increment(HKEY key) {
    RegistryTransaction transaction;
    if (transaction.Begin() != kRegSuccess)
        return "begin failed";
    std::uint32_t counter = 0;
    std::uint32_t size = sizeof counter;
    const std::uint32_t read = QueryRegValue(key, "counter", nullptr, reinterpret_cast<std::uint8_t*>(&counter), &size);
    if (read != kRegSuccess && read != kRegNotFound)
        return "counter read failed";
    ++counter;
    if (SetRegValue(key, "counter", REG_DWORD, reinterpret_cast<const std::uint8_t*>(&counter), sizeof counter) !=
        kRegSuccess)
        return "counter write failed";
    return transaction.Commit() == kRegSuccess ? "" : "commit failed";
}

// One writer's work: its own values, the shared value read back whole, and
// the shared counter. Returns an empty text on success, else what went wrong.
std::string Work(int writer) {
    for (int round = 0; round < kRounds; ++round) {
        HKEY key = 0;
        if (CreateRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &key, nullptr) != kRegSuccess)
            return "create failed";
        const std::vector<std::uint8_t> own = OwnData(writer, round);
        const std::vector<std::uint8_t> shared = SharedData(writer, round);
        if (SetRegValue(key, OwnName(writer, round).c_str(), REG_BINARY, own.data(),
                        static_cast<std::uint32_t>(own.size())) != kRegSuccess)
            return "own write failed";
        if (SetRegValue(key, "shared", REG_BINARY, shared.data(), static_cast<std::uint32_t>(shared.size())) !=
            kRegSuccess)
            return "shared write failed";
        RegValue seen;
        if (ReadRegValue(key, "shared", &seen) != kRegSuccess)
            return "shared read failed";
        if (!IsWhole(seen.data))
            return "shared value torn";
        if (std::string error = Increment(key); !error.empty())
            return error;
        CloseRegKey(key);
    }
    return "";
}

void ExpectEverythingKept(int writers) {
    HKEY key = 0;
    ASSERT_EQ(kRegSuccess, OpenRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_READ, &key));
    for (int writer = 0; writer < writers; ++writer) {
        for (int round = 0; round < kRounds; ++round) {
            RegValue value;
            ASSERT_EQ(kRegSuccess, ReadRegValue(key, OwnName(writer, round).c_str(), &value));
            EXPECT_EQ(OwnData(writer, round), value.data) << OwnName(writer, round);
        }
    }
    std::uint32_t counter = 0;
    std::uint32_t size = sizeof counter;
    ASSERT_EQ(kRegSuccess, QueryRegValue(key, "counter", nullptr, reinterpret_cast<std::uint8_t*>(&counter), &size));
    EXPECT_EQ(static_cast<std::uint32_t>(writers * kRounds), counter);
    CloseRegKey(key);
}

TEST(RegistrySharing, ProcessesLoseNothing) {
    testing_support::TempRoot root;
    // The parent has its connection open before forking; each child must open its own.
    HKEY key = 0;
    ASSERT_EQ(kRegSuccess, CreateRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &key, nullptr));
    CloseRegKey(key);

    constexpr int kProcesses = 3;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kProcesses; ++writer) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string error = Work(writer);
            if (!error.empty() && ::write(2, error.c_str(), error.size()) < 0)
                _exit(2);
            _exit(error.empty() ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer process failed";
    }
    ExpectEverythingKept(kProcesses);
}

TEST(RegistrySharing, ThreadsLoseNothing) {
    testing_support::TempRoot root;
    constexpr int kThreads = 4;
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kThreads; ++writer)
        threads.emplace_back([writer, &errors] { errors[writer] = Work(writer); });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& error : errors)
        EXPECT_EQ("", error);
    ExpectEverythingKept(kThreads);
}

// The first value of the shared key as the calling process reads it, or empty on failure.
std::string ReadFirst() {
    RegValue value;
    HKEY key = 0;
    if (OpenRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_READ, &key) != kRegSuccess)
        return "";
    const bool read = ReadRegValue(key, OwnName(0, 0).c_str(), &value) == kRegSuccess;
    CloseRegKey(key);
    return read ? std::string(value.data.begin(), value.data.end()) : "";
}

// A child forked while another thread of its parent reads the store finds the
// store's lock free: its own first read is answered, every time.
TEST(RegistrySharing, AChildForkedWhileAThreadReadsReadsAtOnce) {
    testing_support::TempRoot root;
    HKEY key = 0;
    ASSERT_EQ(kRegSuccess, CreateRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &key, nullptr));
    ASSERT_EQ(kRegSuccess,
              SetRegValue(key, OwnName(0, 0).c_str(), REG_SZ, reinterpret_cast<const std::uint8_t*>("x"), 1));
    CloseRegKey(key);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> reads{0};
    std::thread reader([&] {
        for (; !stop.load(); reads.fetch_add(1))
            static_cast<void>(ReadFirst());
    });
    constexpr int kForks = 40;
    int answered = 0;
    for (int fork = 0; fork < kForks; ++fork) {
        // Each fork comes while the reader is at work: it has read since the last.
        for (const std::uint64_t before = reads.load(); reads.load() == before;)
            std::this_thread::yield();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Watchdog: a child that hangs on the store's lock ends by SIGALRM.
            alarm(10);
            _exit(ReadFirst() == "x" ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            ++answered;
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(kForks, answered) << "children that did not read at once (SIGALRM: hung)";
}

}  // namespace
}  // namespace platform
