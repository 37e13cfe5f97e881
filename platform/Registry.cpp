// The registry functions: handle and access checks, name rules and the
// operations on keys and values, each one transaction on the store.
#include "platform/Registry.h"

#include "platform/RegistryNames.h"
#include "platform/RegistryStore.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace platform {

namespace {

using registry_detail::CheckValueName;
using registry_detail::FoldName;
using registry_detail::FoldNameInPlace;
using registry_detail::OpenKey;
using registry_detail::RegistryDatabase;
using registry_detail::RegistryReadCache;
using registry_detail::RegistryStore;
using registry_detail::SplitKeyPath;
using registry_detail::TransactionKind;

RegistryStore& Store() { return RegistryStore::Instance(); }

// The key behind a handle, which must still exist. Runs inside a transaction.
std::uint32_t ResolveLive(RegistryDatabase& database, HKEY key, OpenKey* open) {
    const std::uint32_t result = Store().Resolve(key, open);
    if (result != kRegSuccess)
        return result;
    return database.KeyExists(open->id) ? kRegSuccess : kRegKeyDeleted;
}

bool Allows(const OpenKey& key, std::uint32_t rights) { return (key.access & rights) != 0; }

// The folded components of a subkey path: folding keeps every byte's place,
// so the components of the folded path are the folded components.
struct FoldedPath {
    std::string text;
    std::vector<std::string_view> components;
};

// False for a path that SplitKeyPath refuses.
bool FoldPath(const char* subkey, FoldedPath* path) {
    path->text.assign(subkey == nullptr ? "" : subkey);
    FoldNameInPlace(&path->text);
    return SplitKeyPath(subkey == nullptr ? nullptr : path->text.c_str(), &path->components);
}

// Follows folded path components down from start, a statement per
// RegistryDatabase::kWalkDepth components; kRegKeyDeleted when start no
// longer exists, kRegNotFound when a component is missing.
std::uint32_t Walk(RegistryDatabase& database, std::int64_t start, std::span<const std::string_view> folds,
                   std::int64_t* result) {
    std::int64_t id = start;
    bool first = true;
    do {
        const std::size_t depth = std::min(folds.size(), RegistryDatabase::kWalkDepth);
        const RegistryDatabase::WalkResult walk = database.Walk(id, folds.first(depth));
        if (!walk.startExists)
            return first ? kRegKeyDeleted : kRegNotFound;
        if (!walk.target)
            return kRegNotFound;
        id = *walk.target;
        folds = folds.subspan(depth);
        first = false;
    } while (!folds.empty());
    *result = id;
    return kRegSuccess;
}

// What a read ahead gives the cache: each value is kept under count when the
// statement that read it saw the store as it was at count, which is known
// once it has read its first row.
class ReadAheadKeeper {
public:
    explicit ReadAheadKeeper(std::uint64_t count) : m_count(count) {}

    void operator()(const RegistryDatabase::ValueView& value) {
        RegistryStore& store = Store();
        if (!m_current)
            m_current = store.StillAt(m_count);
        if (*m_current)
            store.Cache().AddValue(m_count, value.key, {}, value.fold, kRegSuccess, value.name, value.type, value.data);
    }

private:
    std::uint64_t m_count;
    std::optional<bool> m_current;
};

// Walk as one statement (at most RegistryDatabase::kWalkDepth components)
// that also keeps under count the first values of the key it reaches.
std::uint32_t WalkKeepingValues(RegistryDatabase& database, std::uint64_t count, std::int64_t start,
                                std::span<const std::string_view> folds, std::int64_t* result) {
    ReadAheadKeeper keeper(count);
    const RegistryDatabase::WalkResult walk = database.WalkReadingValues(
        start, folds, RegistryReadCache::kMaxValueSize,
        [&](const RegistryDatabase::ValueView& value) { keeper(value); });
    if (!walk.startExists)
        return kRegKeyDeleted;
    if (!walk.target)
        return kRegNotFound;
    *result = *walk.target;
    return kRegSuccess;
}

// Whether the key that an earlier walk from start down folds reached still
// exists, proved by reading its first values (kept under count) without the
// key table: a key's id is not reused and a key never moves while the schema
// stays, so the walk still reaches it. False when the key has no values or
// is gone, or no walk reached it; a change of the schema forgets every key
// found before it.
bool KnownKeyHasValues(RegistryDatabase& database, std::uint64_t count, std::int64_t start,
                       std::span<const std::string_view> folds, std::int64_t* result) {
    RegistryReadCache& cache = Store().Cache();
    const std::optional<std::int64_t> known = cache.KnownKey(start, folds);
    if (!known)
        return false;
    ReadAheadKeeper keeper(count);
    const RegistryDatabase::KnownKeyValues values = database.ValuesOfKnownKey(
        *known, RegistryReadCache::kMaxValueSize, [&](const RegistryDatabase::ValueView& value) { keeper(value); });
    if (values.schemaChanged)
        cache.Clear();
    if (values.values == 0)
        return false;
    *result = *known;
    return true;
}

// Walk as one statement (at most RegistryDatabase::kWalkDepth components),
// answered from the cache while no process has written since the cache was
// filled; a walk read while nothing was written is kept, whatever its result.
// After a write, a key that an earlier walk found is checked through its
// values, and otherwise the walk is made; either way the first values of the
// key reached are kept, as a key is opened to read them.
std::uint32_t CachedWalk(RegistryDatabase& database, std::int64_t start, std::span<const std::string_view> folds,
                         std::int64_t* result) {
    RegistryStore& store = Store();
    const std::optional<std::uint64_t> count = store.CacheCount();
    if (!count || folds.size() > RegistryDatabase::kWalkDepth)
        return Walk(database, start, folds, result);
    RegistryReadCache& cache = store.Cache();
    if (const RegistryReadCache::Walk* cached = cache.FindWalk(*count, start, folds)) {
        if (cached->result == kRegSuccess)
            *result = cached->target;
        return cached->result;
    }
    const std::uint32_t status = KnownKeyHasValues(database, *count, start, folds, result)
                                     ? kRegSuccess
                                     : WalkKeepingValues(database, *count, start, folds, result);
    if (store.StillAt(*count))
        cache.AddWalk(*count, start, folds, {status, status == kRegSuccess ? *result : 0});
    return status;
}

// A value that a read found, in the database's row or in the cache.
struct FoundValue {
    std::string_view name;
    std::uint32_t type = 0;
    std::span<const std::uint8_t> data;
};

std::uint32_t ResultOf(RegistryDatabase::ValueLookup::Outcome outcome) {
    switch (outcome) {
    case RegistryDatabase::ValueLookup::Outcome::KeyDeleted:
        return kRegKeyDeleted;
    case RegistryDatabase::ValueLookup::Outcome::Missing:
        return kRegNotFound;
    case RegistryDatabase::ValueLookup::Outcome::Found:
        return kRegSuccess;
    }
    return kRegIoFailed;
}

// Where the walk of a value lookup ended, as a walk's result.
RegistryReadCache::Walk WalkOf(const RegistryDatabase::ValueLookup& lookup) {
    if (lookup.key)
        return {kRegSuccess, *lookup.key};
    const bool deleted = lookup.outcome == RegistryDatabase::ValueLookup::Outcome::KeyDeleted;
    return {deleted ? kRegKeyDeleted : kRegNotFound, 0};
}

// Reads the value with the given fold of the key that folds lead to from
// start in the database. When an earlier read found that key, the value is
// read straight from it while it exists and the schema is unchanged, with no
// walk: after another process's write that is fewer pages to load again. A
// value is only ever found under a key that exists, as a key is deleted with
// its values in one transaction. Otherwise the walk is made, and where it
// ended is kept under count when the store is still there. A change of the
// schema forgets every key found before it.
RegistryDatabase::ValueLookup LookUpValue(RegistryDatabase& database, std::optional<std::uint64_t> count,
                                          std::int64_t start, std::span<const std::string_view> folds,
                                          std::string_view fold) {
    RegistryReadCache& cache = Store().Cache();
    if (const std::optional<std::int64_t> known = folds.empty() ? std::nullopt : cache.KnownKey(start, folds)) {
        RegistryDatabase::ValueLookup lookup = database.FindValueBelow(*known, {}, fold);
        if (lookup.schemaChanged)
            cache.Clear();
        else if (lookup.outcome != RegistryDatabase::ValueLookup::Outcome::KeyDeleted)
            return lookup;
    }
    RegistryDatabase::ValueLookup lookup = database.FindValueBelow(start, folds, fold);
    if (lookup.schemaChanged)
        cache.Clear();
    if (!folds.empty() && count && Store().StillAt(*count))
        cache.AddWalk(*count, start, folds, WalkOf(lookup));
    return lookup;
}

// Reads the value with the given fold of the key that folds (at most
// RegistryDatabase::kWalkDepth) lead to from start, as one statement, from
// the cache while no process has written since the cache was filled;
// use(found) gives the result for a value that exists.
template <typename Use>
std::uint32_t ReadValueBelow(RegistryDatabase& database, std::int64_t start, std::span<const std::string_view> folds,
                             std::string_view fold, Use&& use) {
    RegistryStore& store = Store();
    const std::optional<std::uint64_t> count = store.CacheCount();
    if (count) {
        if (const RegistryReadCache::Value* cached = store.Cache().FindValue(*count, start, folds, fold)) {
            if (cached->result != kRegSuccess)
                return cached->result;
            return use(FoundValue{cached->name, cached->type, cached->data});
        }
    }
    const RegistryDatabase::ValueLookup lookup = LookUpValue(database, count, start, folds, fold);
    const std::uint32_t result = ResultOf(lookup.outcome);
    if (count && store.StillAt(*count))
        store.Cache().KeepValue(*count, result, lookup.name, lookup.type, lookup.data);
    if (result != kRegSuccess)
        return result;
    return use(FoundValue{lookup.name, lookup.type, lookup.data});
}

// Copies a name into a caller's buffer of *size characters (NUL included).
std::uint32_t CopyName(const std::string& name, char* buffer, std::uint32_t* size) {
    const auto length = static_cast<std::uint32_t>(name.size());
    if (length >= *size) {
        *size = length;
        return kRegMoreData;
    }
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    *size = length;
    return kRegSuccess;
}

// Copies value data into a caller's buffer, or reports only its size when data is null.
std::uint32_t CopyData(std::span<const std::uint8_t> bytes, std::uint8_t* data, std::uint32_t* size) {
    const auto needed = static_cast<std::uint32_t>(bytes.size());
    if (data == nullptr) {
        if (size != nullptr)
            *size = needed;
        return kRegSuccess;
    }
    if (*size < needed) {
        *size = needed;
        return kRegMoreData;
    }
    if (needed > 0)
        std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return kRegSuccess;
}

RegValue ToValue(RegistryDatabase::ValueRow&& row) {
    return RegValue{std::move(row.name), row.type, std::move(row.data)};
}

// Runs one transaction on the key behind a handle, which must still exist and
// have been opened with one of the given rights; use(database, id) gives the result.
template <typename Use>
std::uint32_t WithKey(TransactionKind kind, HKEY key, std::uint32_t rights, Use&& use) {
    return Store().Run(kind, [&](RegistryDatabase& database) -> std::uint32_t {
        OpenKey open;
        if (const std::uint32_t result = ResolveLive(database, key, &open); result != kRegSuccess)
            return result;
        if (!Allows(open, rights))
            return kRegAccessDenied;
        return use(database, open.id);
    });
}

// Runs a read of one value, as one statement, of the key that folds lead to
// from the handle's key; use(found) gives the result for a value that exists.
// With handleRights the handle itself must allow the query; otherwise the read
// stands for opening the subkey for reading, which needs no right of the handle.
template <typename Use>
std::uint32_t WithValue(HKEY key, std::span<const std::string_view> folds, bool handleRights, const char* name,
                        Use&& use) {
    std::string_view valueName;
    if (!CheckValueName(name, &valueName))
        return kRegInvalidParameter;
    const std::string fold = FoldName(valueName);
    // The handle is resolved once the store is current: a change of file drops the handles.
    const auto read = [&](RegistryDatabase& database) -> std::uint32_t {
        OpenKey open;
        if (const std::uint32_t result = Store().Resolve(key, &open); result != kRegSuccess)
            return result;
        // A deleted key says so before a missing right, as everywhere else.
        if (handleRights && !Allows(open, KEY_QUERY_VALUE))
            return database.KeyExists(open.id) ? kRegAccessDenied : kRegKeyDeleted;
        std::int64_t start = open.id;
        std::span<const std::string_view> rest = folds;
        if (rest.size() > RegistryDatabase::kWalkDepth) {
            const std::size_t walked = rest.size() - RegistryDatabase::kWalkDepth;
            if (const std::uint32_t result = Walk(database, start, rest.first(walked), &start); result != kRegSuccess)
                return result;
            rest = rest.subspan(walked);
        }
        return ReadValueBelow(database, start, rest, fold, use);
    };
    // Up to kWalkDepth components is one statement; a deeper path needs a
    // transaction so that its statements see one state of the store.
    return folds.size() <= RegistryDatabase::kWalkDepth ? Store().ReadOnce(read)
                                                        : Store().Run(TransactionKind::Read, read);
}

// The use of a value read that copies its type and data to a caller's buffers.
auto CopyValue(std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
    return [=](const FoundValue& found) {
        if (type != nullptr)
            *type = found.type;
        return CopyData(found.data, data, size);
    };
}

// Runs a read of the index-th value of an existing key with query rights.
template <typename Use>
std::uint32_t WithValueAt(HKEY key, std::uint32_t index, Use&& use) {
    return WithKey(TransactionKind::Read, key, KEY_QUERY_VALUE, [&](RegistryDatabase& database, std::int64_t id) {
        std::optional<RegistryDatabase::ValueRow> row = database.ValueAt(id, index);
        if (!row)
            return kRegNoMoreItems;
        return use(std::move(*row));
    });
}

// Runs a read of the index-th subkey name of an existing key with listing rights.
template <typename Use>
std::uint32_t WithKeyNameAt(HKEY key, std::uint32_t index, Use&& use) {
    return WithKey(TransactionKind::Read, key, KEY_ENUMERATE_SUB_KEYS,
                   [&](RegistryDatabase& database, std::int64_t id) {
                       std::optional<std::string> name = database.ChildNameAt(id, index);
                       if (!name)
                           return kRegNoMoreItems;
                       return use(*name);
                   });
}

enum class SubtreeDeletion { KeyOnly, WithSubkeys };

std::uint32_t DeleteSubkey(HKEY key, const char* subkey, SubtreeDeletion mode) {
    FoldedPath path;
    if (!FoldPath(subkey, &path) || path.components.empty())
        return kRegInvalidParameter;
    const std::uint32_t rights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
    return WithKey(TransactionKind::Write, key, rights, [&](RegistryDatabase& database, std::int64_t id) {
        std::int64_t target = 0;
        if (const std::uint32_t result = Walk(database, id, path.components, &target); result != kRegSuccess)
            return result;
        switch (mode) {
        case SubtreeDeletion::KeyOnly:
            if (database.HasChildren(target))
                return kRegAccessDenied;
            database.DeleteKey(target);
            return kRegSuccess;
        case SubtreeDeletion::WithSubkeys:
            database.DeleteTree(target);
            return kRegSuccess;
        }
        return kRegInvalidParameter;
    });
}

}  // namespace

std::string RegistryFile() { return Store().File(); }

void SetRegistryFile(const std::string& path) { Store().SetFile(path); }

std::string RegistryFileFailure() { return Store().OpenFailure(); }

std::uint32_t OpenRegKey(HKEY parent, const char* subkey, std::uint32_t access, HKEY* result) {
    if (result == nullptr)
        return kRegInvalidParameter;
    *result = 0;
    // Reused by each call on this thread, so that an open allocates nothing once warm.
    thread_local FoldedPath path;
    if (!FoldPath(subkey, &path))
        return kRegInvalidParameter;
    std::int64_t target = 0;
    // The handle is resolved once the store is current: a change of file drops the handles.
    const auto walk = [&](RegistryDatabase& database) {
        OpenKey open;
        if (const std::uint32_t resolved = Store().Resolve(parent, &open); resolved != kRegSuccess)
            return resolved;
        return CachedWalk(database, open.id, path.components, &target);
    };
    // A path of up to kWalkDepth components is one statement; a deeper one
    // needs a transaction so that its statements see one state of the store.
    const std::uint32_t status = path.components.size() <= RegistryDatabase::kWalkDepth
                                     ? Store().ReadOnce(walk)
                                     : Store().Run(TransactionKind::Read, walk);
    if (status == kRegSuccess)
        *result = Store().AddHandle({target, access});
    return status;
}

std::uint32_t CreateRegKey(HKEY parent, const char* subkey, std::uint32_t access, HKEY* result,
                           std::uint32_t* disposition) {
    if (result == nullptr)
        return kRegInvalidParameter;
    *result = 0;
    std::vector<std::string_view> components;
    if (!SplitKeyPath(subkey, &components))
        return kRegInvalidParameter;
    std::int64_t target = 0;
    bool created = false;
    const std::uint32_t status = Store().Run(TransactionKind::Write, [&](RegistryDatabase& database) {
        OpenKey open;
        if (const std::uint32_t resolved = ResolveLive(database, parent, &open); resolved != kRegSuccess)
            return resolved;
        std::int64_t id = open.id;
        for (std::string_view component : components) {
            const std::string fold = FoldName(component);
            if (const std::optional<std::int64_t> child = database.FindChild(id, fold)) {
                id = *child;
                continue;
            }
            if (!Allows(open, KEY_CREATE_SUB_KEY))
                return kRegAccessDenied;
            id = database.AddChild(id, component, fold);
            created = true;
        }
        target = id;
        return kRegSuccess;
    });
    if (status != kRegSuccess)
        return status;
    *result = Store().AddHandle({target, access});
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return kRegSuccess;
}

std::uint32_t CloseRegKey(HKEY key) {
    if (key >= HKEY_CLASSES_ROOT && key <= HKEY_CURRENT_CONFIG)
        return kRegSuccess;
    return Store().RemoveHandle(key) ? kRegSuccess : kRegInvalidHandle;
}

std::uint32_t QueryRegValue(HKEY key, const char* name, std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
    if (data != nullptr && size == nullptr)
        return kRegInvalidParameter;
    return WithValue(key, {}, true, name, CopyValue(type, data, size));
}

std::uint32_t QueryRegSubkeyValue(HKEY key, const char* subkey, const char* name, std::uint32_t* type,
                                  std::uint8_t* data, std::uint32_t* size) {
    if (data != nullptr && size == nullptr)
        return kRegInvalidParameter;
    // Reused by each call on this thread, so that a read allocates nothing once warm.
    thread_local FoldedPath path;
    if (!FoldPath(subkey, &path))
        return kRegInvalidParameter;
    return WithValue(key, path.components, false, name, CopyValue(type, data, size));
}

std::uint32_t ReadRegValue(HKEY key, const char* name, RegValue* value) {
    if (value == nullptr)
        return kRegInvalidParameter;
    return WithValue(key, {}, true, name, [&](const FoundValue& found) {
        *value = RegValue{std::string(found.name), found.type,
                          std::vector<std::uint8_t>(found.data.begin(), found.data.end())};
        return kRegSuccess;
    });
}

std::uint32_t SetRegValue(HKEY key, const char* name, std::uint32_t type, const std::uint8_t* data,
                          std::uint32_t size) {
    std::string_view valueName;
    if (!CheckValueName(name, &valueName) || size > kMaxRegValueSize || (data == nullptr && size > 0))
        return kRegInvalidParameter;
    return WithKey(TransactionKind::Write, key, KEY_SET_VALUE, [&](RegistryDatabase& database, std::int64_t id) {
        database.SetValue(id, valueName, FoldName(valueName), type, std::span<const std::uint8_t>(data, size));
        return kRegSuccess;
    });
}

std::uint32_t DeleteRegValue(HKEY key, const char* name) {
    std::string_view valueName;
    if (!CheckValueName(name, &valueName))
        return kRegInvalidParameter;
    return WithKey(TransactionKind::Write, key, KEY_SET_VALUE, [&](RegistryDatabase& database, std::int64_t id) {
        return database.DeleteValue(id, FoldName(valueName)) ? kRegSuccess : kRegNotFound;
    });
}

std::uint32_t DeleteRegKey(HKEY key, const char* subkey) { return DeleteSubkey(key, subkey, SubtreeDeletion::KeyOnly); }

std::uint32_t DeleteRegTree(HKEY key, const char* subkey) {
    return DeleteSubkey(key, subkey, SubtreeDeletion::WithSubkeys);
}

std::uint32_t EnumRegKey(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameSize) {
    if (name == nullptr || nameSize == nullptr)
        return kRegInvalidParameter;
    return WithKeyNameAt(key, index, [&](const std::string& found) { return CopyName(found, name, nameSize); });
}

std::uint32_t ReadRegKeyName(HKEY key, std::uint32_t index, std::string* name) {
    if (name == nullptr)
        return kRegInvalidParameter;
    return WithKeyNameAt(key, index, [&](const std::string& found) {
        *name = found;
        return kRegSuccess;
    });
}

std::uint32_t EnumRegValue(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameSize, std::uint32_t* type,
                           std::uint8_t* data, std::uint32_t* dataSize) {
    if (name == nullptr || nameSize == nullptr || (data != nullptr && dataSize == nullptr))
        return kRegInvalidParameter;
    return WithValueAt(key, index, [&](RegistryDatabase::ValueRow&& row) {
        if (const std::uint32_t result = CopyName(row.name, name, nameSize); result != kRegSuccess)
            return result;
        if (type != nullptr)
            *type = row.type;
        return CopyData(row.data, data, dataSize);
    });
}

std::uint32_t ReadRegValueAt(HKEY key, std::uint32_t index, RegValue* value) {
    if (value == nullptr)
        return kRegInvalidParameter;
    return WithValueAt(key, index, [&](RegistryDatabase::ValueRow&& row) {
        *value = ToValue(std::move(row));
        return kRegSuccess;
    });
}

std::uint32_t QueryRegKeyInfo(HKEY key, RegKeyInfo* info) {
    if (info == nullptr)
        return kRegInvalidParameter;
    return WithKey(TransactionKind::Read, key, KEY_QUERY_VALUE, [&](RegistryDatabase& database, std::int64_t id) {
        const RegistryDatabase::KeyStats stats = database.Stats(id);
        *info = RegKeyInfo{stats.subKeys, stats.maxSubKeyLength, stats.values, stats.maxValueNameLength,
                           stats.maxValueLength};
        return kRegSuccess;
    });
}

RegistryTransaction::~RegistryTransaction() { Rollback(); }

std::uint32_t RegistryTransaction::Begin() {
    if (m_active)
        return kRegInvalidParameter;
    const std::uint32_t result = Store().BeginExplicit();
    m_active = result == kRegSuccess;
    return result;
}

std::uint32_t RegistryTransaction::Commit() {
    if (!m_active)
        return kRegInvalidParameter;
    m_active = false;
    return Store().CommitExplicit();
}

void RegistryTransaction::Rollback() {
    if (!m_active)
        return;
    m_active = false;
    Store().RollbackExplicit();
}

}  // namespace platform
