// The settings registry: a tree of keys holding typed values, shared by every
// program of the system through one SQLite database.
//
// The store is $TOVRA_REGISTRY, or registry.db under the data root when that
// variable is unset; SetRegistryFile overrides both. Several processes may use
// it at once: every operation is one atomic transaction, and writers wait for
// each other. Within a process, any thread may call any function; calls are
// serialised. A RegistryTransaction groups several calls of one thread into
// one transaction.
//
// A process answers a repeated read of a key path or value from memory while
// SQLite's shared index of the store shows that nothing has been committed
// since it read the store, so each read still sees every write that returned
// before it, made by any process through any name of the file (its path or a
// symbolic link) or by any program that writes it with SQLite. A file with
// more than one name (a hard link) is refused when it is opened, as SQLite
// keeps a separate log for each name.
//
// Key handles are process-local numbers. The predefined roots are constants
// and never need closing; HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
// HKEY_CLASSES_ROOT hold keys, the other roots exist only as constants.
// Key and value names compare without regard to ASCII case and keep the case
// they were created with. Names are data: "..", "/" and control characters are
// ordinary characters, and only the backslash separates path components.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A key handle: 0 for none, a predefined root, or a key opened by this process.
using HKEY = std::uintptr_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// Access rights of an open key. Reading values and key information needs
// KEY_QUERY_VALUE, listing subkeys KEY_ENUMERATE_SUB_KEYS, writing or deleting
// values KEY_SET_VALUE, creating subkeys KEY_CREATE_SUB_KEY, and deleting a
// subkey KEY_SET_VALUE or KEY_CREATE_SUB_KEY. Opening needs no right on the parent.
inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t KEY_NOTIFY = 0x0010;
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

// Value types. Any other number is kept as it is written.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

// Dispositions reported by CreateRegKey.
inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

// Results of the registry functions.
inline constexpr std::uint32_t kRegSuccess = 0;
inline constexpr std::uint32_t kRegNotFound = 2;           // key or value missing
inline constexpr std::uint32_t kRegAccessDenied = 5;       // handle lacks the right, or the key has subkeys
inline constexpr std::uint32_t kRegInvalidHandle = 6;      // not an open handle or usable root
inline constexpr std::uint32_t kRegInvalidParameter = 87;  // bad path or name, data too long
inline constexpr std::uint32_t kRegMoreData = 234;         // buffer too small; the size says what is needed
inline constexpr std::uint32_t kRegNoMoreItems = 259;      // enumeration index past the end
inline constexpr std::uint32_t kRegIoFailed = 1016;        // the store cannot be opened, read or written
inline constexpr std::uint32_t kRegKeyDeleted = 1018;      // the handle's key was deleted

// Largest value data the registry stores, in bytes.
inline constexpr std::uint32_t kMaxRegValueSize = 1024 * 1024;

// Counts and longest lengths of one key, as QueryRegKeyInfo reports them.
// Name lengths are in characters without a terminating NUL, data in bytes.
struct RegKeyInfo {
    std::uint32_t subKeys = 0;
    std::uint32_t maxSubKeyLength = 0;
    std::uint32_t values = 0;
    std::uint32_t maxValueNameLength = 0;
    std::uint32_t maxValueLength = 0;
};

// One value with its name, type and raw bytes.
struct RegValue {
    std::string name;
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// The store file in use: the override, else $TOVRA_REGISTRY, else
// registry.db under the data root.
std::string RegistryFile();

// Makes every later call use this file (an empty path restores the default).
// Handles opened on another file stop being valid.
void SetRegistryFile(const std::string& path);

// Why the store file could not be opened the last time a call tried (the
// calls then fail with kRegIoFailed), or empty when it opened.
std::string RegistryFileFailure();

// Opens subkey (a backslash-separated path; null or empty: the key itself,
// as a new handle) below parent. kRegNotFound when a component is missing.
[[nodiscard]] std::uint32_t OpenRegKey(HKEY parent, const char* subkey, std::uint32_t access, HKEY* result);

// Opens subkey below parent, creating every missing component. disposition,
// when given, receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
// Creating needs KEY_CREATE_SUB_KEY on parent.
[[nodiscard]] std::uint32_t CreateRegKey(HKEY parent, const char* subkey, std::uint32_t access, HKEY* result,
                                         std::uint32_t* disposition);

// Closes a handle. Closing a predefined root does nothing and succeeds.
std::uint32_t CloseRegKey(HKEY key);

// Reads a value (null or empty name: the default value). With data null,
// only *size and *type are filled. When *size is smaller than the data,
// kRegMoreData and *size is the size needed. type may be null.
[[nodiscard]] std::uint32_t QueryRegValue(HKEY key, const char* name, std::uint32_t* type, std::uint8_t* data,
                                          std::uint32_t* size);

// Reads a value of subkey below key as QueryRegValue would on the subkey
// opened for reading, in one step that sees one state of the store: the
// results are those of opening subkey (kRegNotFound for a missing component)
// and then of the query.
[[nodiscard]] std::uint32_t QueryRegSubkeyValue(HKEY key, const char* subkey, const char* name, std::uint32_t* type,
                                                std::uint8_t* data, std::uint32_t* size);

// Reads a whole value into value (its name is the stored spelling).
[[nodiscard]] std::uint32_t ReadRegValue(HKEY key, const char* name, RegValue* value);

// Creates or overwrites a value; an overwritten value keeps its place in the
// enumeration order and the spelling of its name.
[[nodiscard]] std::uint32_t SetRegValue(HKEY key, const char* name, std::uint32_t type, const std::uint8_t* data,
                                        std::uint32_t size);

[[nodiscard]] std::uint32_t DeleteRegValue(HKEY key, const char* name);

// Deletes the key subkey below key; kRegAccessDenied while it has subkeys.
[[nodiscard]] std::uint32_t DeleteRegKey(HKEY key, const char* subkey);

// Deletes the key subkey below key with everything beneath it, atomically.
[[nodiscard]] std::uint32_t DeleteRegTree(HKEY key, const char* subkey);

// The index-th subkey name in case-insensitive sorted order. *nameSize is the
// buffer size in characters with room for the NUL; on success it becomes the
// name length, on kRegMoreData the length needed (without the NUL).
// kRegNoMoreItems past the end.
[[nodiscard]] std::uint32_t EnumRegKey(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameSize);

// The index-th subkey name as a string.
[[nodiscard]] std::uint32_t ReadRegKeyName(HKEY key, std::uint32_t index, std::string* name);

// The index-th value in creation order: its name as EnumRegKey gives names,
// and optionally its type and data as QueryRegValue gives them.
[[nodiscard]] std::uint32_t EnumRegValue(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameSize,
                                         std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize);

// The index-th value in creation order, whole.
[[nodiscard]] std::uint32_t ReadRegValueAt(HKEY key, std::uint32_t index, RegValue* value);

[[nodiscard]] std::uint32_t QueryRegKeyInfo(HKEY key, RegKeyInfo* info);

// Groups the registry calls that the owning thread makes while it is active
// into one transaction: they all take effect at Commit, or none does.
// Other threads of the process wait until it ends; other processes see the
// registry as it was. Nested transactions join the outer one. Not movable;
// it must end on the thread that began it.
class RegistryTransaction {
public:
    RegistryTransaction() = default;
    ~RegistryTransaction();
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;

    [[nodiscard]] std::uint32_t Begin();
    // Makes the changes permanent and ends the transaction.
    [[nodiscard]] std::uint32_t Commit();
    // Discards the changes and ends the transaction; the destructor does this
    // for a transaction that was begun and not committed.
    void Rollback();

private:
    bool m_active = false;
};

}  // namespace platform
