// The SQL layer of the registry: one SQLite connection with the schema of keys
// and values and the statements that read and change them.
#include "platform/RegistryDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <utility>

namespace platform::registry_detail {

namespace {

// Writers of other processes are waited for this long before an operation fails.
constexpr int kBusyTimeoutMs = 15000;
// Version 1 had no reg_values_read index; opening such a file adds it.
constexpr int kSchemaVersion = 2;

// Names and folds are stored as blobs so that any byte sequence is kept as it is.
// Key ids come from AUTOINCREMENT so that a deleted key's id is never reused
// and a handle to it can tell that it was deleted. The reg_values_read index
// holds every column a point read returns, so such a read is one index
// lookup and no table lookup: after another process's commit the connection
// loads its pages again, and that is three pages fewer. Every statement runs
// on a file of either version only after this has brought it up to date.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " fold BLOB NOT NULL,"
    " UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS reg_values("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " fold BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, fold));"
    "CREATE INDEX IF NOT EXISTS reg_values_read ON reg_values(key, fold, type, data, name);"
    "INSERT OR IGNORE INTO reg_keys(id, parent, name, fold) VALUES"
    " (1, 0, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB)),"
    " (2, 0, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),"
    " (3, 0, CAST('HKEY_CLASSES_ROOT' AS BLOB), CAST('HKEY_CLASSES_ROOT' AS BLOB));"
    "PRAGMA user_version = 2;";

// The key that depth components lead to from ?1, whose folds are bound to ?2
// onwards, or NULL: each level is one lookup in the (parent, fold) index.
std::string WalkTarget(std::size_t depth) {
    std::string target = depth == 0 ? "(SELECT id FROM reg_keys WHERE id = ?1)" : "?1";
    for (std::size_t level = 0; level < depth; ++level)
        target = "(SELECT id FROM reg_keys WHERE parent = " + target + " AND fold = ?" + std::to_string(level + 2) +
                 ")";
    return target;
}

// Statements for every depth up to kWalkDepth, built once; make(depth) gives the text.
template <typename Make>
const char* StatementFor(std::size_t depth, Make make) {
    static const auto statements = [&] {
        std::array<std::string, RegistryDatabase::kWalkDepth + 1> sql;
        for (std::size_t size = 0; size < sql.size(); ++size)
            sql[size] = make(size);
        return sql;
    }();
    return statements[depth].c_str();
}

// Whether ?1 still exists: a key only exists while its parent does (a key is
// deleted with its subkeys and values), so this lookup is only needed when a
// walk or a value lookup found nothing.
constexpr const char* kStartExists = "EXISTS(SELECT 1 FROM reg_keys WHERE id = ?1)";

// The walk: its first column is the key found or NULL, its second whether ?1 still exists.
const char* WalkSql(std::size_t depth) {
    return StatementFor(depth, [](std::size_t size) {
        return "SELECT target, CASE WHEN target IS NULL THEN " + std::string(kStartExists) +
               " ELSE 1 END FROM (SELECT " + WalkTarget(size) + " AS target)";
    });
}

// The columns of a value read ahead, from the table named value: its fold,
// name and type, its data when that is at most ?N bytes, and the data's
// length. The length of a long value is read without its data.
std::string ReadAheadColumns(std::size_t limitParameter) {
    const std::string limit = "?" + std::to_string(limitParameter);
    return "value.fold, value.name, value.type, CASE WHEN length(value.data) <= " + limit +
           " THEN value.data END, length(value.data)";
}

// The walk joined to the first values of the key it reaches: the walk's two
// columns on every row, then ReadAheadColumns with N after the folds. A walk
// that ends at no key, or at a key without values, gives one row without a type.
const char* WalkReadingValuesSql(std::size_t depth) {
    return StatementFor(depth, [](std::size_t size) {
        return "SELECT walk.target, CASE WHEN walk.target IS NULL THEN " + std::string(kStartExists) + " ELSE 1 END, " +
               ReadAheadColumns(size + 2) + " FROM (SELECT " + WalkTarget(size) +
               " AS target) AS walk LEFT JOIN reg_values AS value INDEXED BY reg_values_read ON value.key ="
               " walk.target LIMIT " +
               std::to_string(RegistryDatabase::kReadAhead);
    });
}

// The first values of the key ?1 by ReadAheadColumns with N 2, read from the
// value index alone.
const std::string& ValuesOfKeySql() {
    static const std::string sql = "SELECT " + ReadAheadColumns(2) +
                                   " FROM reg_values AS value INDEXED BY reg_values_read WHERE value.key = ?1 LIMIT " +
                                   std::to_string(RegistryDatabase::kReadAhead);
    return sql;
}

// The value lookup below a walk, with the value's fold bound after the
// components' folds. The first row is the value and its key when there is
// one; otherwise the only row has no type, and its last two columns say
// whether ?1 still exists and which key the walk reached (NULL for none).
const char* ValueBelowSql(std::size_t depth) {
    return StatementFor(depth, [](std::size_t size) {
        const std::string key = size == 0 ? "?1" : WalkTarget(size);
        const std::string fold = "?" + std::to_string(size + 2);
        return "SELECT name, type, data, 1, key FROM reg_values INDEXED BY reg_values_read WHERE key = " + key +
               " AND fold = " + fold + " UNION ALL SELECT NULL, NULL, NULL, CASE WHEN target IS NULL THEN " +
               kStartExists + " ELSE 1 END, target FROM (SELECT " + WalkTarget(size) + " AS target)";
    });
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const void* bytes = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    if (bytes == nullptr || size <= 0)
        return {};
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// A blob column's bytes, valid until the statement steps or resets.
std::span<const std::uint8_t> ColumnBytes(sqlite3_stmt* statement, int column) {
    const void* bytes = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    if (bytes == nullptr || size <= 0)
        return {};
    return {static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(size)};
}

std::string_view ColumnView(sqlite3_stmt* statement, int column) {
    const std::span<const std::uint8_t> bytes = ColumnBytes(statement, column);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Why the file at path must not be opened, or empty.
std::string Refusal(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || status.st_nlink <= 1)
        return {};
    return "it has " + std::to_string(status.st_nlink) +
           " names (hard links); a registry file must have one, as SQLite keeps a log per name and a write through "
           "one name is missed through another: remove the other links";
}

// Why SQLite could not open the file: a missing folder is named, where SQLite says only that it
// is "unable to open database file".
std::string WhyNotOpened(const std::string& path, const char* said) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    if (folder.empty() || std::filesystem::exists(folder, ignored))
        return said;
    return "the folder " + folder.string() + " does not exist (mkdir -p " + folder.string() + " makes it)";
}

}  // namespace

// A cached prepared statement in use: bindings are cleared and the statement
// reset when it goes out of scope, so it can be taken again.
class RegistryDatabase::Statement {
public:
    Statement(RegistryDatabase& owner, sqlite3_stmt* statement) : m_owner(owner), m_statement(statement) {}
    ~Statement() {
        if (m_statement == nullptr)
            return;
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value) {
        Check(sqlite3_bind_int64(m_statement, index, value));
        return *this;
    }
    // Binds bytes as a blob; an empty blob stays a blob, not NULL. The bytes
    // are not copied: they must outlive the statement's use, whose end clears
    // the bindings.
    Statement& Bind(int index, std::span<const std::uint8_t> bytes) {
        if (bytes.empty())
            Check(sqlite3_bind_zeroblob(m_statement, index, 0));
        else
            Check(sqlite3_bind_blob(m_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC));
        return *this;
    }
    Statement& Bind(int index, std::string_view text) {
        return Bind(index,
                    std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    // True while there is a row to read.
    bool Step() {
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW)
            return true;
        if (result == SQLITE_DONE)
            return false;
        m_owner.Fail("step");
    }
    void Run() {
        while (Step()) {
        }
    }

    sqlite3_stmt* Get() const { return m_statement; }
    // Hands the bound statement over to the caller, who resets it.
    sqlite3_stmt* Release() { return std::exchange(m_statement, nullptr); }
    std::int64_t Integer(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    void Check(int result) {
        if (result != SQLITE_OK)
            m_owner.Fail("bind");
    }

    RegistryDatabase& m_owner;
    sqlite3_stmt* m_statement;
};

std::unique_ptr<RegistryDatabase> RegistryDatabase::Open(const std::string& path, std::string* failure) {
    *failure = Refusal(path);
    if (!failure->empty())
        return nullptr;
    // The library's memory statistics take a global lock on every allocation
    // and nothing reads them; turning them off only works before the library
    // starts, so a later call changes nothing.
    static const int memoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    static_cast<void>(memoryStatistics);
    // The store serialises every use of the connection, so it needs no locks of its own.
    constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, kFlags, nullptr) != SQLITE_OK) {
        *failure = WhyNotOpened(path, sqlite3_errmsg(db));
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<RegistryDatabase> database(new RegistryDatabase(db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    try {
        database->CreateSchema();
        // Prepared before any read, so that any later change of the schema
        // shows as these statements being prepared again (see ValueLookup
        // and ValuesOfKnownKey).
        database->Prepare(ValueBelowSql(0));
        database->Prepare(ValuesOfKeySql().c_str());
    } catch (const Error& error) {
        *failure = error.what();
        return nullptr;
    }
    return database;
}

void* RegistryDatabase::SharedIndex() {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr || file->pMethods->iVersion < 2)
        return nullptr;
    // The first region holds the header; it is mapped already once the
    // connection has read the database in WAL mode, and stays until it closes.
    constexpr int kRegionSize = 32 * 1024;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kRegionSize, 0, &region) != SQLITE_OK)
        return nullptr;
    return const_cast<void*>(region);
}

RegistryDatabase::~RegistryDatabase() {
    if (m_db == nullptr)
        return;
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

void RegistryDatabase::Abandon() {
    m_statements.clear();
    m_db = nullptr;
}

void RegistryDatabase::CreateSchema() {
    {
        Statement mode = Prepare("PRAGMA journal_mode = WAL");
        if (!mode.Step() || ColumnText(mode.Get(), 0) != "wal")
            Fail("journal mode");
    }
    Execute("PRAGMA synchronous = FULL");
    Execute("BEGIN IMMEDIATE");
    std::int64_t version = 0;
    try {
        Statement read = Prepare("PRAGMA user_version");
        if (read.Step())
            version = read.Integer(0);
        if (version > kSchemaVersion)
            Fail("schema version");
    } catch (const Error&) {
        Execute("ROLLBACK");
        throw;
    }
    // A store that has the schema is left untouched: writing it again would
    // be a change, and every other process would read everything anew. A new
    // store gets it whole and an older one what it lacks, as every part of it
    // is made only when missing; a second process opening the same older
    // store waits for this transaction and then finds it up to date.
    char* message = nullptr;
    if (version < kSchemaVersion && sqlite3_exec(m_db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        sqlite3_free(message);
        Execute("ROLLBACK");
        Fail("schema");
    }
    Execute("COMMIT");
}

void RegistryDatabase::Execute(const char* sql) { Prepare(sql).Run(); }

RegistryDatabase::Statement RegistryDatabase::Prepare(const char* sql) {
    ++m_statementsRun;
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return Statement(*this, found->second);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        Fail("prepare");
    m_statements.emplace(sql, statement);
    return Statement(*this, statement);
}

void RegistryDatabase::Fail(const char* what) { throw Error(std::string(what) + ": " + sqlite3_errmsg(m_db)); }

void RegistryDatabase::CheckWalkDepth(std::size_t depth) {
    if (depth > kWalkDepth)
        throw Error("walk: path too deep for one statement");
}

void RegistryDatabase::BindWalk(Statement& walk, std::int64_t start, std::span<const std::string_view> folds) {
    walk.Bind(1, start);
    for (std::size_t level = 0; level < folds.size(); ++level)
        walk.Bind(static_cast<int>(level + 2), folds[level]);
}

RegistryDatabase::WalkResult RegistryDatabase::Walk(std::int64_t start, std::span<const std::string_view> folds) {
    CheckWalkDepth(folds.size());
    Statement walk = Prepare(WalkSql(folds.size()));
    BindWalk(walk, start, folds);
    WalkResult result;
    if (!walk.Step())
        return result;
    if (sqlite3_column_type(walk.Get(), 0) != SQLITE_NULL)
        result.target = walk.Integer(0);
    result.startExists = walk.Integer(1) != 0;
    return result;
}

RegistryDatabase::WalkResult RegistryDatabase::WalkReadingValues(std::int64_t start,
                                                                 std::span<const std::string_view> folds,
                                                                 std::size_t maxData,
                                                                 const std::function<void(const ValueView&)>& keep) {
    CheckWalkDepth(folds.size());
    Statement walk = Prepare(WalkReadingValuesSql(folds.size()));
    BindWalk(walk, start, folds);
    walk.Bind(static_cast<int>(folds.size() + 2), static_cast<std::int64_t>(maxData));
    WalkResult result;
    if (!walk.Step())
        return result;
    if (sqlite3_column_type(walk.Get(), 0) != SQLITE_NULL)
        result.target = walk.Integer(0);
    result.startExists = walk.Integer(1) != 0;
    if (!result.target)
        return result;
    do {
        KeepValueRow(walk.Get(), 2, *result.target, maxData, keep);
    } while (walk.Step());
    return result;
}

RegistryDatabase::KnownKeyValues RegistryDatabase::ValuesOfKnownKey(std::int64_t key, std::size_t maxData,
                                                                    const std::function<void(const ValueView&)>& keep) {
    Statement read = Prepare(ValuesOfKeySql().c_str());
    read.Bind(1, key).Bind(2, static_cast<std::int64_t>(maxData));
    KnownKeyValues result;
    if (!read.Step())
        return result;
    result.schemaChanged = sqlite3_stmt_status(read.Get(), SQLITE_STMTSTATUS_REPREPARE, 1) != 0;
    if (result.schemaChanged)
        return result;
    do {
        ++result.values;
        KeepValueRow(read.Get(), 0, key, maxData, keep);
    } while (read.Step());
    return result;
}

void RegistryDatabase::KeepValueRow(sqlite3_stmt* row, int first, std::int64_t key, std::size_t maxData,
                                    const std::function<void(const ValueView&)>& keep) {
    if (sqlite3_column_type(row, first + 2) == SQLITE_NULL ||
        sqlite3_column_int64(row, first + 4) > static_cast<std::int64_t>(maxData))
        return;
    keep(ValueView{key, ColumnView(row, first), ColumnView(row, first + 1),
                   static_cast<std::uint32_t>(sqlite3_column_int64(row, first + 2)), ColumnBytes(row, first + 3)});
}

RegistryDatabase::ValueLookup::ValueLookup(ValueLookup&& other) noexcept
    : outcome(other.outcome),
      key(other.key),
      schemaChanged(other.schemaChanged),
      name(other.name),
      type(other.type),
      data(other.data),
      m_statement(other.m_statement) {
    other.m_statement = nullptr;
}

RegistryDatabase::ValueLookup::~ValueLookup() {
    // The bindings stay: FindValueBelow binds every parameter before each step.
    if (m_statement != nullptr)
        sqlite3_reset(m_statement);
}

RegistryDatabase::ValueLookup RegistryDatabase::FindValueBelow(std::int64_t start,
                                                               std::span<const std::string_view> folds,
                                                               std::string_view fold) {
    if (folds.size() > kWalkDepth)
        throw Error("value lookup: path too deep for one statement");
    sqlite3_stmt* statement = nullptr;
    {
        Statement find = Prepare(ValueBelowSql(folds.size()));
        find.Bind(1, start);
        for (std::size_t level = 0; level < folds.size(); ++level)
            find.Bind(static_cast<int>(level + 2), folds[level]);
        find.Bind(static_cast<int>(folds.size() + 2), fold);
        statement = find.Release();
    }
    ValueLookup lookup(statement);
    if (sqlite3_step(statement) != SQLITE_ROW)
        Fail("step");
    lookup.schemaChanged = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 1) != 0;
    if (sqlite3_column_type(statement, 1) == SQLITE_NULL) {
        if (sqlite3_column_type(statement, 4) != SQLITE_NULL)
            lookup.key = sqlite3_column_int64(statement, 4);
        if (sqlite3_column_int64(statement, 3) != 0)
            lookup.outcome = ValueLookup::Outcome::Missing;
        return lookup;
    }
    // A value found names the key it belongs to.
    lookup.key = sqlite3_column_int64(statement, 4);
    lookup.outcome = ValueLookup::Outcome::Found;
    const void* name = sqlite3_column_blob(statement, 0);
    lookup.name = std::string_view(static_cast<const char*>(name), name ? sqlite3_column_bytes(statement, 0) : 0);
    lookup.type = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 1));
    const void* data = sqlite3_column_blob(statement, 2);
    lookup.data = std::span<const std::uint8_t>(
        static_cast<const std::uint8_t*>(data),
        data ? static_cast<std::size_t>(sqlite3_column_bytes(statement, 2)) : 0);
    return lookup;
}

std::optional<std::int64_t> RegistryDatabase::FindChild(std::int64_t parent, std::string_view fold) {
    Statement find = Prepare("SELECT id FROM reg_keys WHERE parent = ?1 AND fold = ?2");
    find.Bind(1, parent).Bind(2, fold);
    if (!find.Step())
        return std::nullopt;
    return find.Integer(0);
}

std::int64_t RegistryDatabase::AddChild(std::int64_t parent, std::string_view name, std::string_view fold) {
    Statement insert = Prepare("INSERT INTO reg_keys(parent, name, fold) VALUES(?1, ?2, ?3)");
    insert.Bind(1, parent).Bind(2, name).Bind(3, fold).Run();
    return sqlite3_last_insert_rowid(m_db);
}

bool RegistryDatabase::KeyExists(std::int64_t id) {
    Statement find = Prepare("SELECT 1 FROM reg_keys WHERE id = ?1");
    find.Bind(1, id);
    return find.Step();
}

bool RegistryDatabase::HasChildren(std::int64_t id) {
    Statement find = Prepare("SELECT 1 FROM reg_keys WHERE parent = ?1 LIMIT 1");
    find.Bind(1, id);
    return find.Step();
}

std::optional<std::string> RegistryDatabase::ChildNameAt(std::int64_t parent, std::uint32_t index) {
    Statement find = Prepare("SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
    find.Bind(1, parent).Bind(2, static_cast<std::int64_t>(index));
    if (!find.Step())
        return std::nullopt;
    return ColumnText(find.Get(), 0);
}

void RegistryDatabase::DeleteKey(std::int64_t id) {
    Prepare("DELETE FROM reg_values WHERE key = ?1").Bind(1, id).Run();
    Prepare("DELETE FROM reg_keys WHERE id = ?1").Bind(1, id).Run();
}

void RegistryDatabase::DeleteTree(std::int64_t id) {
    Prepare(
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_keys k JOIN tree ON k.parent = tree.id)"
        " DELETE FROM reg_values WHERE key IN tree")
        .Bind(1, id)
        .Run();
    Prepare(
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_keys k JOIN tree ON k.parent = tree.id)"
        " DELETE FROM reg_keys WHERE id IN tree")
        .Bind(1, id)
        .Run();
}

RegistryDatabase::ValueRow RegistryDatabase::ReadValueRow(sqlite3_stmt* statement) {
    ValueRow row;
    row.name = ColumnText(statement, 0);
    row.type = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 1));
    const void* bytes = sqlite3_column_blob(statement, 2);
    const int size = sqlite3_column_bytes(statement, 2);
    if (bytes != nullptr && size > 0) {
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        row.data.assign(first, first + size);
    }
    return row;
}

std::optional<RegistryDatabase::ValueRow> RegistryDatabase::FindValue(std::int64_t key, std::string_view fold) {
    Statement find = Prepare("SELECT name, type, data FROM reg_values WHERE key = ?1 AND fold = ?2");
    find.Bind(1, key).Bind(2, fold);
    if (!find.Step())
        return std::nullopt;
    return ReadValueRow(find.Get());
}

std::optional<RegistryDatabase::ValueRow> RegistryDatabase::ValueAt(std::int64_t key, std::uint32_t index) {
    Statement find = Prepare("SELECT name, type, data FROM reg_values WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    find.Bind(1, key).Bind(2, static_cast<std::int64_t>(index));
    if (!find.Step())
        return std::nullopt;
    return ReadValueRow(find.Get());
}

void RegistryDatabase::SetValue(std::int64_t key, std::string_view name, std::string_view fold, std::uint32_t type,
                                std::span<const std::uint8_t> data) {
    Statement upsert = Prepare(
        "INSERT INTO reg_values(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    upsert.Bind(1, key).Bind(2, name).Bind(3, fold).Bind(4, static_cast<std::int64_t>(type)).Bind(5, data).Run();
}

bool RegistryDatabase::DeleteValue(std::int64_t key, std::string_view fold) {
    Prepare("DELETE FROM reg_values WHERE key = ?1 AND fold = ?2").Bind(1, key).Bind(2, fold).Run();
    return sqlite3_changes(m_db) > 0;
}

RegistryDatabase::KeyStats RegistryDatabase::Stats(std::int64_t key) {
    KeyStats stats;
    Statement keys = Prepare("SELECT count(*), ifnull(max(length(name)), 0) FROM reg_keys WHERE parent = ?1");
    keys.Bind(1, key);
    if (keys.Step()) {
        stats.subKeys = static_cast<std::uint32_t>(keys.Integer(0));
        stats.maxSubKeyLength = static_cast<std::uint32_t>(keys.Integer(1));
    }
    Statement values = Prepare(
        "SELECT count(*), ifnull(max(length(name)), 0), ifnull(max(length(data)), 0) FROM reg_values WHERE key = ?1");
    values.Bind(1, key);
    if (values.Step()) {
        stats.values = static_cast<std::uint32_t>(values.Integer(0));
        stats.maxValueNameLength = static_cast<std::uint32_t>(values.Integer(1));
        stats.maxValueLength = static_cast<std::uint32_t>(values.Integer(2));
    }
    return stats;
}

}  // namespace platform::registry_detail
