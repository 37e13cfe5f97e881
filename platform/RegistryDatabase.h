// The SQL layer of the registry: one SQLite connection with the schema of keys
// and values and the statements that read and change them.
//
// Not thread-safe: the registry store serialises every use. Statement failures
// throw RegistryDatabase::Error, which the store turns into a rolled-back
// transaction and an I/O failure result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry_detail {

// Row ids of the three root keys that hold keys.
inline constexpr std::int64_t kLocalMachineId = 1;
inline constexpr std::int64_t kCurrentUserId = 2;
inline constexpr std::int64_t kClassesRootId = 3;

class RegistryDatabase {
public:
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct ValueRow {
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
    };

    struct KeyStats {
        std::uint32_t subKeys = 0;
        std::uint32_t maxSubKeyLength = 0;
        std::uint32_t values = 0;
        std::uint32_t maxValueNameLength = 0;
        std::uint32_t maxValueLength = 0;
    };

    // Opens or creates the store at path in WAL mode with the schema in place
    // (a file of an earlier version is brought up to date in one transaction);
    // null when that fails, with *failure saying why. A file with more than
    // one name (hard link) is refused: SQLite keeps a write-ahead log per
    // name, so a reader through one name would miss commits made through another.
    static std::unique_ptr<RegistryDatabase> Open(const std::string& path, std::string* failure);

    ~RegistryDatabase();
    RegistryDatabase(const RegistryDatabase&) = delete;
    RegistryDatabase& operator=(const RegistryDatabase&) = delete;

    // Forgets the connection without closing it: a forked child must not
    // touch the connection it inherited from its parent.
    void Abandon();

    // The write-ahead log index that every connection to the file shares
    // (see RegistryChanges), mapped while this connection is open; null when
    // the connection has none.
    void* SharedIndex();

    // Runs a statement without parameters or results (transaction control), prepared once; sql
    // is a literal.
    void Execute(const char* sql);
    // How many statements the connection has been given to run.
    std::uint64_t Statements() const { return m_statementsRun; }

    // What a walk down a key path found: whether the key it started from
    // still exists, and the key at the end of the path (none when a component
    // is missing).
    struct WalkResult {
        bool startExists = false;
        std::optional<std::int64_t> target;
    };

    // A value of a key read by one statement that also checks that the key
    // still exists. The name and data point into the statement's row and stay
    // valid while the lookup lives; the statement is released when it ends.
    class ValueLookup {
    public:
        enum class Outcome { KeyDeleted, Missing, Found };

        ~ValueLookup();
        ValueLookup(ValueLookup&& other) noexcept;
        ValueLookup(const ValueLookup&) = delete;
        ValueLookup& operator=(const ValueLookup&) = delete;
        ValueLookup& operator=(ValueLookup&&) = delete;

        Outcome outcome = Outcome::KeyDeleted;
        // The key the components lead to, also when the value is missing;
        // none when one of them is.
        std::optional<std::int64_t> key;
        // Whether the statement was prepared again for a change of the
        // file's schema since its last use. Key ids are never reused while
        // the schema stays; a restore from a backup, which may bring back ids
        // used since, always changes it. The statement without components is
        // prepared as the file opens, so it sees every change after that.
        bool schemaChanged = false;
        std::string_view name;
        std::uint32_t type = 0;
        std::span<const std::uint8_t> data;

    private:
        friend class RegistryDatabase;
        explicit ValueLookup(sqlite3_stmt* statement) : m_statement(statement) {}
        sqlite3_stmt* m_statement;
    };

    // The most path components Walk follows in one statement.
    static constexpr std::size_t kWalkDepth = 8;

    // Follows folded path components (at most kWalkDepth) down from start in
    // one statement, so that outside a transaction the walk still sees one
    // consistent state of the store.
    WalkResult Walk(std::int64_t start, std::span<const std::string_view> folds);
    // A value of a key as read ahead by WalkReadingValues: the key, the
    // value's fold, name, type and data, valid during the call it is given to.
    struct ValueView {
        std::int64_t key = 0;
        std::string_view fold;
        std::string_view name;
        std::uint32_t type = 0;
        std::span<const std::uint8_t> data;
    };
    // The most values WalkReadingValues reads of the key it reaches.
    static constexpr std::size_t kReadAhead = 16;

    // Walk, reading in the same statement the first kReadAhead values (by
    // fold) of the key reached, of which those with at most maxData bytes of
    // data are given to keep: a key is opened to read its values, and after
    // another process's write this saves each of those reads a transaction of
    // its own.
    WalkResult WalkReadingValues(std::int64_t start, std::span<const std::string_view> folds, std::size_t maxData,
                                 const std::function<void(const ValueView&)>& keep);
    // What ValuesOfKnownKey read: how many values, none when the statement
    // found the schema changed (see ValueLookup) and gave nothing.
    struct KnownKeyValues {
        std::size_t values = 0;
        bool schemaChanged = false;
    };
    // Reads the first kReadAhead values (by fold) of key from the value index
    // alone and gives those with at most maxData bytes of data to keep. A
    // value exists only under a key that exists, so finding one proves that
    // the key does: a key found by an earlier walk is opened again, after
    // another process's write, with no page of the key table.
    KnownKeyValues ValuesOfKnownKey(std::int64_t key, std::size_t maxData,
                                    const std::function<void(const ValueView&)>& keep);
    // Reads the value with the given fold of the key that folded path
    // components (at most kWalkDepth) lead to from start, in one statement.
    // KeyDeleted when start no longer exists, Missing when a component or the
    // value is missing.
    ValueLookup FindValueBelow(std::int64_t start, std::span<const std::string_view> folds, std::string_view fold);

    std::optional<std::int64_t> FindChild(std::int64_t parent, std::string_view fold);
    std::int64_t AddChild(std::int64_t parent, std::string_view name, std::string_view fold);
    bool KeyExists(std::int64_t id);
    bool HasChildren(std::int64_t id);
    std::optional<std::string> ChildNameAt(std::int64_t parent, std::uint32_t index);
    // Deletes one key and its values (its subkeys must be gone).
    void DeleteKey(std::int64_t id);
    // Deletes a key, every key beneath it and all their values.
    void DeleteTree(std::int64_t id);

    std::optional<ValueRow> FindValue(std::int64_t key, std::string_view fold);
    std::optional<ValueRow> ValueAt(std::int64_t key, std::uint32_t index);
    void SetValue(std::int64_t key, std::string_view name, std::string_view fold, std::uint32_t type,
                  std::span<const std::uint8_t> data);
    // False when there is no such value.
    bool DeleteValue(std::int64_t key, std::string_view fold);
    KeyStats Stats(std::int64_t key);

private:
    class Statement;

    explicit RegistryDatabase(sqlite3* db) : m_db(db) {}
    void CreateSchema();
    Statement Prepare(const char* sql);
    // Refuses a path deeper than one walk statement reaches.
    static void CheckWalkDepth(std::size_t depth);
    // Binds a walk statement's start key and folded names, its first parameters.
    static void BindWalk(Statement& walk, std::int64_t start, std::span<const std::string_view> folds);
    ValueRow ReadValueRow(sqlite3_stmt* statement);
    // Gives keep the value in the row's read-ahead columns from first on, when
    // there is one and its data is at most maxData bytes.
    static void KeepValueRow(sqlite3_stmt* row, int first, std::int64_t key, std::size_t maxData,
                             const std::function<void(const ValueView&)>& keep);
    [[noreturn]] void Fail(const char* what);

    sqlite3* m_db = nullptr;
    // Prepared statements by the address of their SQL text (always a literal).
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
    std::uint64_t m_statementsRun = 0;
};

}  // namespace platform::registry_detail
