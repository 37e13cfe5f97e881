// Benchmarks of the settings registry: open-query-close cycles, reads right
// after another connection's write, one write, and the reads a hub makes at
// start-up with two boards of four ports, 30 lines each.
#include "RegistryAccess/NetRegCommon.h"
#include "RegistryAccess/RegKey.h"
#include "RegistryAccess/TelnetSettings.h"
#include "platform/Registry.h"
#include "platform/RegistryChanges.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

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

// Another process's writer: its own connection to the store and its own map
// of the change counters, rewriting a value that the reads below do not read.
// Each write makes the reader's cached reads and its connection's page cache
// stale, as a write by any other process does.
class OtherWriter {
public:
    OtherWriter() : m_changes(platform::registry_detail::RegistryChanges::Open(platform::RegistryFile())) {
        if (!m_changes)
            return;
        if (sqlite3_open_v2(platform::RegistryFile().c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
        // Only the reads are timed: the writer need not wait for the disk.
        sqlite3_exec(m_db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        sqlite3_prepare_v3(m_db, "UPDATE reg_values SET data = ?1 WHERE name = CAST('LocalBusy' AS BLOB)", -1,
                           SQLITE_PREPARE_PERSISTENT, &m_update, nullptr);
    }
    ~OtherWriter() {
        sqlite3_finalize(m_update);
        sqlite3_close(m_db);
    }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;

    bool Ready() const { return m_update != nullptr; }

    bool Write() {
        const std::uint32_t value = ++m_writes;
        m_changes->BeginWrite();
        sqlite3_bind_blob(m_update, 1, &value, sizeof value, SQLITE_STATIC);
        const bool written = sqlite3_step(m_update) == SQLITE_DONE;
        sqlite3_reset(m_update);
        m_changes->EndWrite();
        return written;
    }

private:
    std::unique_ptr<platform::registry_detail::RegistryChanges> m_changes;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_update = nullptr;
    std::uint32_t m_writes = 0;
};

// Times read() alone, each run right after another connection's write: the
// worst case of a read, whatever the reader keeps between reads.
template <typename Read>
void TimeReadsAfterWrites(benchmark::State& state, Read&& read) {
    OtherWriter writer;
    if (!writer.Ready()) {
        state.SkipWithError("cannot write the registry file");
        return;
    }
    for (auto _ : state) {
        if (!writer.Write()) {
            state.SkipWithError("write failed");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool done = read();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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

}  // namespace
