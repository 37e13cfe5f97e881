// Benchmarks of the settings registry beside prepared SQLite reads of the
// same file: open-query-close cycles, first and repeated setting reads over
// working sets of 1k to 200k values, reads right after another process's
// write, one write, and the reads a hub makes at start-up with two boards of
// four ports, 30 lines each.
#include "RegistryAccess/NetRegCommon.h"
#include "RegistryAccess/RegKey.h"
#include "RegistryAccess/TelnetSettings.h"
#include "platform/Registry.h"
#include "platform/RegistryStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBoards = 2;
constexpr int kPortsPerBoard = 4;
constexpr int kLinesPerPort = 30;

// A registry file in a temporary folder, seeded with a hub's configuration,
// in use for the whole program and removed at its end.
class SeededRegistry {
public:
    SeededRegistry() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovra-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_folder = pattern;
        platform::SetRegistryFile((m_folder / "registry.db").string());
        Seed();
    }
    ~SeededRegistry() {
        platform::SetRegistryFile("");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    static void Seed() {
        CRegKey root;
        if (!root.Open(kHubSettingsKey, true, false))
            std::abort();
        bool written = true;
        for (const char* name : {"LawMode", "OutgoingScanOrder", "HostID", "AdvPort", "SimulateNetwork",
                                 "TimeOutOnSeized", "TimeOutDialOut", "BlockCallerID", "LocalBusy"})
            written &= root.SetDword("", name, 1);
        written &= root.SetDword(kTelnetSubkey, kTelnetPortValue, 2323);
        written &= root.SetString(kTelnetSubkey, kTelnetLoginValue, "studio");
        written &= root.SetDword("PriProtocolTypes\\ProtocolType00", "SwitchType", 3);
        written &= root.SetDword("PriProtocolTypes\\ProtocolType00", "VariantType", 4);
        for (int board = 0; board < kBoards; ++board) {
            const std::string boardKey = "BOARD" + std::to_string(board);
            written &= root.SetDword(boardKey.c_str(), "BoardEnable", 1);
            for (int port = 0; port < kPortsPerBoard; ++port) {
                const std::string portKey = boardKey + "\\PORT" + std::to_string(port);
                for (const char* name : {"Framing", "LineCode", "LineLength", "LineImpedance"})
                    written &= root.SetDword((portKey + "\\HARDWARE").c_str(), name, 2);
                written &= root.SetDword((portKey + "\\CIRCUIT").c_str(), "CircuitType", 1);
                written &= root.SetDword((portKey + "\\CIRCUIT\\PRI").c_str(), "ProtocolType", 0);
                written &= root.SetDword((portKey + "\\CIRCUIT\\PRI").c_str(), "TotalDirNums", kLinesPerPort);
                for (int number = 0; number < kLinesPerPort; ++number) {
                    char name[16];
                    std::snprintf(name, sizeof name, "Phone%02d", number);
                    written &= root.SetString((portKey + "\\CIRCUIT\\PRI\\DirectoryNum").c_str(), name,
                                              ("55501" + std::to_string(board * 1000 + port * 100 + number)).c_str());
                }
            }
        }
        if (!written)
            std::abort();
    }

    std::filesystem::path m_folder;
};

SeededRegistry& Registry() {
    static SeededRegistry registry;
    return registry;
}

// The CPU time this thread has used, in seconds.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_OpenQueryClose(benchmark::State& state) {
    Registry();
    const CRegKeyHandle root(platform::HKEY_LOCAL_MACHINE);
    for (auto _ : state) {
        CRegKeyHandle key;
        std::uint32_t value = 0;
        if (key.Open(root, kHubSettingsKey, platform::KEY_READ) != platform::kRegSuccess ||
            key.QueryDword("HostID", &value) != platform::kRegSuccess)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
        key.Close();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenQueryClose);

// A setting read as the hub's code reads one: a value of a subkey below an
// open settings key, the subkey opened and the value read in one registry call.
void BM_SettingRead(benchmark::State& state) {
    Registry();
    CRegKey root;
    if (!root.Open(kHubSettingsKey, true, false)) {
        state.SkipWithError("settings key missing");
        return;
    }
    for (auto _ : state) {
        const std::uint32_t value = root.GetDword("PriProtocolTypes\\ProtocolType00", "SwitchType", 0);
        if (value != 3)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingRead);

// A working set of settings: values "W000000" onwards, 100 to a key, in keys
// "WorkingSet\K0000" onwards below the hub's settings key, seeded once.
struct WorkingSetting {
    std::string subkey;
    std::string name;
};

// More values than the registry's read cache holds, so that even repeated
// passes over all of them read each value as one the cache does not hold.
constexpr std::size_t kLargestWorkingSet = 200000;

const std::vector<WorkingSetting>& WorkingSet() {
    static const std::vector<WorkingSetting> settings = [] {
        Registry();
        std::vector<WorkingSetting> made;
        CRegKey root;
        platform::RegistryTransaction transaction;
        if (!root.Open(kHubSettingsKey, true, false) || transaction.Begin() != platform::kRegSuccess)
            std::abort();
        for (std::size_t index = 0; index < kLargestWorkingSet; ++index) {
            char subkey[32];
            char name[16];
            std::snprintf(subkey, sizeof subkey, "WorkingSet\\K%04zu", index / 100);
            std::snprintf(name, sizeof name, "W%06zu", index);
            if (!root.SetDword(subkey, name, static_cast<std::uint32_t>(index)))
                std::abort();
            made.push_back({subkey, name});
        }
        if (transaction.Commit() != platform::kRegSuccess)
            std::abort();
        return made;
    }();
    return settings;
}

// Whether a pass over a working set starts with every read the process has
// kept forgotten, as in a process that has just started: each read of the
// pass is then the first read of its value, while SQLite's page cache keeps
// what the passes before loaded, as the peer's does.
enum class CachedReads { Kept, Forgotten };

// Times passes over the first range(0) values of the working set, read(index)
// reading one and saying whether it found it, after one untimed pass. The
// time is this thread's CPU time, as for TimeReadsAfterWrites; the counter
// "read" is the time of one read, in seconds.
template <typename Read>
void TimeWorkingSetPasses(benchmark::State& state, CachedReads cached, Read&& read) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (std::size_t index = 0; index < size; ++index)
        read(index);
    double seconds = 0;
    for (auto _ : state) {
        if (cached == CachedReads::Forgotten)
            platform::registry_detail::RegistryStore::Instance().Cache().Clear();
        const double start = ThreadSeconds();
        bool found = true;
        for (std::size_t index = 0; index < size; ++index)
            found &= read(index);
        const double pass = ThreadSeconds() - start;
        state.SetIterationTime(pass);
        seconds += pass;
        if (!found)
            state.SkipWithError("read failed");
    }
    const auto reads = static_cast<double>(state.iterations() * size);
    state.SetItemsProcessed(static_cast<std::int64_t>(reads));
    state.counters["read"] = reads > 0 ? seconds / reads : 0;
}

// Setting reads of the first range(0) values of the working set.
void SettingReadsOfWorkingSet(benchmark::State& state, CachedReads cached) {
    const std::vector<WorkingSetting>& settings = WorkingSet();
    CRegKey root;
    if (!root.Open(kHubSettingsKey, true, false)) {
        state.SkipWithError("settings key missing");
        return;
    }
    TimeWorkingSetPasses(state, cached, [&](std::size_t index) {
        const WorkingSetting& setting = settings[index];
        return root.GetDword(setting.subkey.c_str(), setting.name.c_str(), ~0u) == index;
    });
}

// The working sets read by ours and by the peer, each pass timed by hand.
void WorkingSets(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Arg(kLargestWorkingSet)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// First reads: each value read is one the process's cache does not hold.
void BM_SettingReadWorkingSet(benchmark::State& state) { SettingReadsOfWorkingSet(state, CachedReads::Forgotten); }
BENCHMARK(BM_SettingReadWorkingSet)->Apply(WorkingSets);

// Reads of a working set that the process has read before, from its cache
// while it holds them.
void BM_CachedSettingReadWorkingSet(benchmark::State& state) { SettingReadsOfWorkingSet(state, CachedReads::Kept); }
BENCHMARK(BM_CachedSettingReadWorkingSet)->Apply(WorkingSets);

// The two halves of the cycle on their own: opening and closing a key, and a
// query on a key that stays open.
void BM_OpenClose(benchmark::State& state) {
    Registry();
    const CRegKeyHandle root(platform::HKEY_LOCAL_MACHINE);
    for (auto _ : state) {
        CRegKeyHandle key;
        if (key.Open(root, kHubSettingsKey, platform::KEY_READ) != platform::kRegSuccess)
            state.SkipWithError("open failed");
        key.Close();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenClose);

void BM_QueryOpenKey(benchmark::State& state) {
    Registry();
    const CRegKeyHandle root(platform::HKEY_LOCAL_MACHINE);
    CRegKeyHandle key;
    if (key.Open(root, kHubSettingsKey, platform::KEY_READ) != platform::kRegSuccess) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        std::uint32_t value = 0;
        if (key.QueryDword("HostID", &value) != platform::kRegSuccess)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryOpenKey);

// The peer: one point read through a prepared SQLite statement on the same file (bind, step,
// reset), the floor that an open-query-close cycle is measured against.
class PreparedPointRead {
public:
    PreparedPointRead() {
        if (sqlite3_open_v2(platform::RegistryFile().c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return;
        sqlite3_stmt* find = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT id FROM reg_values WHERE name = CAST('HostID' AS BLOB)", -1, &find,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(find) == SQLITE_ROW)
            m_row = sqlite3_column_int64(find, 0);
        sqlite3_finalize(find);
        if (m_row != 0)
            sqlite3_prepare_v3(m_db, "SELECT type, data FROM reg_values WHERE id = ?1", -1, SQLITE_PREPARE_PERSISTENT,
                               &m_read, nullptr);
    }
    ~PreparedPointRead() {
        sqlite3_finalize(m_read);
        sqlite3_close(m_db);
    }
    PreparedPointRead(const PreparedPointRead&) = delete;
    PreparedPointRead& operator=(const PreparedPointRead&) = delete;

    bool Ready() const { return m_read != nullptr; }

    bool Read() {
        sqlite3_bind_int64(m_read, 1, m_row);
        const bool found = sqlite3_step(m_read) == SQLITE_ROW;
        benchmark::DoNotOptimize(sqlite3_column_blob(m_read, 1));
        sqlite3_reset(m_read);
        return found;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_read = nullptr;
    sqlite3_int64 m_row = 0;
};

void BM_PreparedSqlitePointRead(benchmark::State& state) {
    Registry();
    PreparedPointRead read;
    if (!read.Ready()) {
        state.SkipWithError("no value to read");
        return;
    }
    for (auto _ : state) {
        if (!read.Read())
            state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreparedSqlitePointRead);

// The peer of the working-set reads: prepared point reads of the same values
// by row id, passes over the first range(0) of them timed as the setting
// reads' passes are. Its connection keeps its page cache from pass to pass,
// as the registry's does.
void BM_PreparedSqlitePointReadWorkingSet(benchmark::State& state) {
    WorkingSet();
    const auto size = static_cast<std::size_t>(state.range(0));
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    std::vector<sqlite3_int64> rows;
    if (sqlite3_open_v2(platform::RegistryFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT id FROM reg_values WHERE name >= CAST('W' AS BLOB) AND name < CAST('X' AS BLOB)"
                           " ORDER BY name LIMIT ?1",
                           -1, &read, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(read, 1, static_cast<sqlite3_int64>(size));
        while (sqlite3_step(read) == SQLITE_ROW)
            rows.push_back(sqlite3_column_int64(read, 0));
    }
    sqlite3_finalize(read);
    read = nullptr;
    if (rows.size() != size || sqlite3_prepare_v3(db, "SELECT type, data FROM reg_values WHERE id = ?1", -1,
                                                  SQLITE_PREPARE_PERSISTENT, &read, nullptr) != SQLITE_OK) {
        state.SkipWithError("working set missing");
        sqlite3_close(db);
        return;
    }
    // The registry's reads just before keep a read transaction for a few
    // milliseconds, and while it lasts this connection's locks cost no system
    // call: the peer is timed as a process of its own would run it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TimeWorkingSetPasses(state, CachedReads::Kept, [&](std::size_t index) {
        sqlite3_bind_int64(read, 1, rows[index]);
        const bool found = sqlite3_step(read) == SQLITE_ROW;
        benchmark::DoNotOptimize(sqlite3_column_blob(read, 1));
        sqlite3_reset(read);
        return found;
    });
    sqlite3_finalize(read);
    sqlite3_close(db);
}
BENCHMARK(BM_PreparedSqlitePointReadWorkingSet)->Apply(WorkingSets);

// Another process writing the store with SQLite, one write each time it is
// asked, rewriting a value that the reads below do not read. Each write makes
// the reader's cached reads and its connection's page cache stale, as a write
// by any other process does.
class OtherWriter {
public:
    OtherWriter() {
        int ask[2] = {-1, -1};
        int answer[2] = {-1, -1};
        if (pipe(ask) != 0 || pipe(answer) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            close(ask[1]);
            close(answer[0]);
            _exit(Serve(ask[0], answer[1]));
        }
        close(ask[0]);
        close(answer[1]);
        m_ask = ask[1];
        m_answer = answer[0];
    }
    ~OtherWriter() {
        close(m_ask);
        close(m_answer);
        if (m_child > 0)
            waitpid(m_child, nullptr, 0);
    }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;

    // Returns once the other process's write to the registry file has committed.
    bool Write() {
        if (m_child <= 0)
            return false;
        if (!m_told) {
            const std::string line = platform::RegistryFile() + "\n";
            if (write(m_ask, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                return false;
            m_told = true;
        }
        char byte = 'w';
        return write(m_ask, &byte, 1) == 1 && read(m_answer, &byte, 1) == 1 && byte == 'y';
    }

private:
    // The child: reads the file's path, then makes one write per byte read,
    // answered 'y' when it committed.
    static int Serve(int ask, int answer) {
        std::string file;
        char byte = 0;
        while (read(ask, &byte, 1) == 1 && byte != '\n')
            file += byte;
        sqlite3* db = nullptr;
        sqlite3_stmt* update = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return 1;
        sqlite3_busy_timeout(db, 15000);
        // Only the reads are timed: the writer need not wait for the disk.
        sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        // The value is found once by its name and then written by its row id,
        // so that a write costs the same however many values the file holds.
        const sqlite3_int64 row = RowOfValue(db, "LocalBusy");
        if (row == 0 || sqlite3_prepare_v3(db, "UPDATE reg_values SET data = ?1 WHERE id = ?2", -1,
                                           SQLITE_PREPARE_PERSISTENT, &update, nullptr) != SQLITE_OK)
            return 1;
        std::uint32_t writes = 0;
        while (read(ask, &byte, 1) == 1) {
            ++writes;
            sqlite3_bind_blob(update, 1, &writes, sizeof writes, SQLITE_STATIC);
            sqlite3_bind_int64(update, 2, row);
            const bool written = sqlite3_step(update) == SQLITE_DONE;
            sqlite3_reset(update);
            byte = written ? 'y' : 'n';
            if (write(answer, &byte, 1) != 1)
                break;
        }
        sqlite3_finalize(update);
        sqlite3_close(db);
        return 0;
    }

    // The row id of the value named name, or 0.
    static sqlite3_int64 RowOfValue(sqlite3* db, const char* name) {
        sqlite3_stmt* find = nullptr;
        sqlite3_int64 row = 0;
        if (sqlite3_prepare_v2(db, "SELECT id FROM reg_values WHERE name = CAST(?1 AS BLOB)", -1, &find, nullptr) ==
                SQLITE_OK &&
            sqlite3_bind_text(find, 1, name, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(find) == SQLITE_ROW)
            row = sqlite3_column_int64(find, 0);
        sqlite3_finalize(find);
        return row;
    }

    pid_t m_child = -1;
    int m_ask = -1;
    int m_answer = -1;
    bool m_told = false;  // the child has the file's path
};

// Forked as the program starts, before anything opens the registry file, so
// that the child shares no SQLite state with this process.
OtherWriter g_otherWriter;

// Times read() alone, each run right after another process's write: the
// worst case of a read, whatever the reader keeps between reads. The time is
// this thread's CPU time, so that other programs of a shared machine taking
// the processor during a read do not count as its cost.
template <typename Read>
void TimeReadsAfterWrites(benchmark::State& state, Read&& read) {
    for (auto _ : state) {
        if (!g_otherWriter.Write()) {
            state.SkipWithError("write failed");
            break;
        }
        const double start = ThreadSeconds();
        const bool done = read();
        state.SetIterationTime(ThreadSeconds() - start);
        if (!done)
            state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OpenQueryCloseAfterWrite(benchmark::State& state) {
    Registry();
    const CRegKeyHandle root(platform::HKEY_LOCAL_MACHINE);
    TimeReadsAfterWrites(state, [&] {
        CRegKeyHandle key;
        std::uint32_t value = 0;
        const bool done = key.Open(root, kHubSettingsKey, platform::KEY_READ) == platform::kRegSuccess &&
                          key.QueryDword("HostID", &value) == platform::kRegSuccess;
        benchmark::DoNotOptimize(value);
        key.Close();
        return done;
    });
}
BENCHMARK(BM_OpenQueryCloseAfterWrite)->UseManualTime();

// A setting read as BM_SettingRead reads it, right after another process's write.
void BM_SettingReadAfterWrite(benchmark::State& state) {
    Registry();
    CRegKey root;
    if (!root.Open(kHubSettingsKey, true, false)) {
        state.SkipWithError("settings key missing");
        return;
    }
    TimeReadsAfterWrites(state,
                         [&] { return root.GetDword("PriProtocolTypes\\ProtocolType00", "SwitchType", 0) == 3; });
}
BENCHMARK(BM_SettingReadAfterWrite)->UseManualTime();

void BM_PreparedSqlitePointReadAfterWrite(benchmark::State& state) {
    Registry();
    PreparedPointRead read;
    if (!read.Ready()) {
        state.SkipWithError("no value to read");
        return;
    }
    TimeReadsAfterWrites(state, [&] { return read.Read(); });
}
BENCHMARK(BM_PreparedSqlitePointReadAfterWrite)->UseManualTime();

// One value written through the registry and kept on disk.
void BM_SetValue(benchmark::State& state) {
    Registry();
    CRegKeyHandle key;
    if (key.Open(CRegKeyHandle(platform::HKEY_LOCAL_MACHINE), kHubSettingsKey, platform::KEY_ALL_ACCESS) !=
        platform::kRegSuccess) {
        state.SkipWithError("open failed");
        return;
    }
    std::uint32_t value = 0;
    for (auto _ : state) {
        if (key.SetDword("LocalBusy", ++value) != platform::kRegSuccess)
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetValue);

// A second floor: the same work as an open-query-close cycle (the key path's
// three lookups and the value's) as one prepared statement, so one snapshot.
// The registry needs two, as opening a key and reading its value are two
// calls, and each must see every write finished before it.
void BM_PreparedSqlitePathRead(benchmark::State& state) {
    Registry();
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    if (sqlite3_open_v2(platform::RegistryFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db,
                           "SELECT type, data FROM reg_values WHERE fold = ?4 AND key ="
                           " (SELECT id FROM reg_keys WHERE fold = ?3 AND parent ="
                           " (SELECT id FROM reg_keys WHERE fold = ?2 AND parent ="
                           " (SELECT id FROM reg_keys WHERE fold = ?1 AND parent = 1)))",
                           -1, SQLITE_PREPARE_PERSISTENT, &read, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot prepare the read");
        sqlite3_close(db);
        return;
    }
    const char* folds[] = {"SOFTWARE", "ORVIK SYSTEMS", "TOVRA", "HOSTID"};
    for (auto _ : state) {
        for (int index = 0; index < 4; ++index)
            sqlite3_bind_blob(read, index + 1, folds[index], static_cast<int>(std::strlen(folds[index])),
                              SQLITE_STATIC);
        if (sqlite3_step(read) != SQLITE_ROW)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(sqlite3_column_blob(read, 1));
        sqlite3_reset(read);
    }
    sqlite3_finalize(read);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreparedSqlitePathRead);

// The reads of one start-up: the hub settings and console settings, each
// port's hardware, circuit, protocol and directory numbers, and the time-outs
// and caller-id flag that each line reads. Returns the number of values read.
int ReadStartUpSettings() {
    int reads = 0;
    CNetRegCommon settings;
    benchmark::DoNotOptimize(settings.readHostId(1) + settings.readAdvertisePort(8100) +
                             settings.readSimulateNetwork());
    reads += 9;

    CRegKey root;
    if (!root.Open(kHubSettingsKey, true, false))
        return -1;
    benchmark::DoNotOptimize(ReadTelnetSettings(root));
    reads += 3;
    for (int board = 0; board < kBoards; ++board) {
        const std::string boardKey = "BOARD" + std::to_string(board);
        benchmark::DoNotOptimize(root.GetDword(boardKey.c_str(), "BoardEnable", 1));
        ++reads;
        for (int port = 0; port < kPortsPerBoard; ++port) {
            const std::string portKey = boardKey + "\\PORT" + std::to_string(port);
            for (const char* name : {"Framing", "LineCode", "LineLength", "LineImpedance"})
                benchmark::DoNotOptimize(root.GetDword((portKey + "\\HARDWARE").c_str(), name, 0));
            const std::string pri = portKey + "\\CIRCUIT\\PRI";
            benchmark::DoNotOptimize(root.GetDword((portKey + "\\CIRCUIT").c_str(), "CircuitType", 0));
            benchmark::DoNotOptimize(root.GetDword(pri.c_str(), "ProtocolType", 0));
            benchmark::DoNotOptimize(root.GetDword("PriProtocolTypes\\ProtocolType00", "SwitchType", 8));
            benchmark::DoNotOptimize(root.GetDword("PriProtocolTypes\\ProtocolType00", "VariantType", 18));
            const std::uint32_t numbers = root.GetDword(pri.c_str(), "TotalDirNums", 0);
            reads += 9;
            for (std::uint32_t number = 0; number < numbers; ++number) {
                char name[16];
                std::snprintf(name, sizeof name, "Phone%02u", number);
                benchmark::DoNotOptimize(root.GetString((pri + "\\DirectoryNum").c_str(), name, nullptr));
                ++reads;
            }
            for (int line = 0; line < kLinesPerPort; ++line) {
                benchmark::DoNotOptimize(settings.readTimeOutOnSeized() + settings.readTimeOutOnDial() +
                                         settings.readBlockCallerID());
                reads += 3;
            }
        }
    }
    return reads;
}

void BM_HubStartUpReads(benchmark::State& state) {
    Registry();
    int reads = 0;
    for (auto _ : state) {
        reads = ReadStartUpSettings();
        if (reads < 0)
            state.SkipWithError("settings key missing");
    }
    state.counters["reads"] = reads;
    state.SetItemsProcessed(state.iterations() * reads);
}
BENCHMARK(BM_HubStartUpReads)->Unit(benchmark::kMillisecond);

// The same reads right after another process's write, so none is answered
// from what the reads before kept: a hub started while another program writes.
void BM_HubStartUpReadsAfterWrite(benchmark::State& state) {
    Registry();
    int reads = 0;
    TimeReadsAfterWrites(state, [&] {
        reads = ReadStartUpSettings();
        return reads > 0;
    });
    state.counters["reads"] = reads;
}
BENCHMARK(BM_HubStartUpReadsAfterWrite)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
