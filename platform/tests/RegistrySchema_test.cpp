// Files written with an earlier form of the registry's tables stay readable:
// the first open brings them up to date in one transaction, also when two
// processes open one at once, and opening an up-to-date file writes nothing.
#include "platform/Registry.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace {

// The first form: the same tables without the reg_values_read index, with a
// key SOFTWARE\Old holding the text value Greeting.
constexpr const char* kFirstForm =
    "PRAGMA journal_mode = WAL;"
    "CREATE TABLE reg_keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name BLOB NOT NULL,"
    " fold BLOB NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE reg_values(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL, name BLOB NOT NULL,"
    " fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
    "INSERT INTO reg_keys(id, parent, name, fold) VALUES"
    " (1, 0, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB)),"
    " (2, 0, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),"
    " (3, 0, CAST('HKEY_CLASSES_ROOT' AS BLOB), CAST('HKEY_CLASSES_ROOT' AS BLOB)),"
    " (4, 1, CAST('SOFTWARE' AS BLOB), CAST('SOFTWARE' AS BLOB)),"
    " (5, 4, CAST('Old' AS BLOB), CAST('OLD' AS BLOB));"
    "INSERT INTO reg_values(key, name, fold, type, data) VALUES"
    " (5, CAST('Greeting' AS BLOB), CAST('GREETING' AS BLOB), 1, CAST('hello' AS BLOB));"
    "PRAGMA user_version = 1;";

// A connection of its own to the file, beside the registry's.
class Watcher {
public:
    explicit Watcher(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
    }
    ~Watcher() { sqlite3_close(m_db); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    bool Run(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // The first column of the first row of sql, or -1.
    std::int64_t Number(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        std::int64_t number = -1;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            number = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return number;
    }

    // Moves on each time another connection commits a change to the file.
    std::int64_t Changes() { return Number("PRAGMA data_version"); }

private:
    sqlite3* m_db = nullptr;
};

std::string Greeting() {
    char text[16] = {};
    std::uint32_t size = sizeof text;
    if (QueryRegSubkeyValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\old", "greeting", nullptr,
                            reinterpret_cast<std::uint8_t*>(text), &size) != kRegSuccess)
        return "(unread)";
    return std::string(text, size);
}

// Forks processes that each open the file afresh and read the greeting at
// once; true when every one of them read it.
bool ReadInProcesses(int processes) {
    std::vector<pid_t> children;
    for (int index = 0; index < processes; ++index) {
        const pid_t child = fork();
        if (child == 0)
            _exit(Greeting() == "hello" ? 0 : 1);
        children.push_back(child);
    }
    bool read = true;
    for (const pid_t child : children) {
        int status = 0;
        read &= child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return read;
}

TEST(RegistrySchema, FirstFormIsBroughtUpToDateOnceAndStaysUsable) {
    const testing_support::TempRoot root;
    Watcher watcher(root.Registry().string());
    ASSERT_TRUE(watcher.Run(kFirstForm));
    const char* const kIndexCount = "SELECT count(*) FROM sqlite_schema WHERE name = 'reg_values_read'";
    ASSERT_EQ(0, watcher.Number(kIndexCount));

    std::int64_t changes = watcher.Changes();
    ASSERT_TRUE(ReadInProcesses(2));
    EXPECT_NE(changes, watcher.Changes()) << "the first open brings the file up to date";
    EXPECT_EQ(2, watcher.Number("PRAGMA user_version"));
    EXPECT_EQ(1, watcher.Number(kIndexCount));

    changes = watcher.Changes();
    ASSERT_TRUE(ReadInProcesses(1));
    EXPECT_EQ(changes, watcher.Changes()) << "opening an up-to-date file writes nothing";

    // The values kept and written since read as any others, through the index.
    EXPECT_EQ("hello", Greeting());
    HKEY key = 0;
    ASSERT_EQ(kRegSuccess, OpenRegKey(HKEY_LOCAL_MACHINE, "Software\\Old", KEY_ALL_ACCESS, &key));
    const std::uint8_t bye[] = {'b', 'y', 'e'};
    ASSERT_EQ(kRegSuccess, SetRegValue(key, "Greeting", REG_SZ, bye, sizeof bye));
    ASSERT_EQ(kRegSuccess, SetRegValue(key, "Later", REG_SZ, bye, sizeof bye));
    EXPECT_EQ("bye", Greeting());
    RegValue value;
    ASSERT_EQ(kRegSuccess, ReadRegValueAt(key, 0, &value));
    EXPECT_EQ("Greeting", value.name) << "an overwritten value keeps its place";
    ASSERT_EQ(kRegSuccess, ReadRegValueAt(key, 1, &value));
    EXPECT_EQ("Later", value.name);
    ASSERT_EQ(kRegSuccess, DeleteRegValue(key, "Greeting"));
    EXPECT_EQ("(unread)", Greeting());
    EXPECT_EQ(1, watcher.Number("SELECT count(*) FROM reg_values INDEXED BY reg_values_read"));
    EXPECT_EQ(kRegSuccess, CloseRegKey(key));
}

}  // namespace
}  // namespace platform
