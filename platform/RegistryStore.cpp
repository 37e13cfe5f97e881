// The process's side of the registry: the connection to the current store
// file, the table of open key handles, and the transactions that every
// registry operation runs in.
#include "platform/RegistryStore.h"

#include "platform/Paths.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace platform::registry_detail {

namespace {

// Counts the forks of the process, as seen by the children: a child must not use its parent's
// connection.
std::atomic<unsigned> g_forkGeneration{0};

void CountFork() { g_forkGeneration.fetch_add(1); }

std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

RegistryStore& RegistryStore::Instance() {
    // Never destroyed, so that registry calls from static destructors stay safe.
    static RegistryStore* store = [] {
        pthread_atfork(nullptr, nullptr, &CountFork);
        return new RegistryStore();
    }();
    return *store;
}

std::string RegistryStore::File() {
    std::lock_guard guard(m_lock);
    return ResolveFile();
}

void RegistryStore::SetFile(const std::string& path) {
    std::lock_guard guard(m_lock);
    m_override = path;
}

std::string RegistryStore::OpenFailure() {
    std::lock_guard guard(m_lock);
    return m_openFailure;
}

std::string RegistryStore::ResolveFile() const {
    if (!m_override.empty())
        return m_override;
    const char* variable = std::getenv("TOVRA_REGISTRY");
    if (variable != nullptr && *variable != '\0')
        return variable;
    return (std::filesystem::path(DataRoot()) / "registry.db").string();
}

bool RegistryStore::FileSourcesChanged() const {
    if (m_override != m_openOverride)
        return true;
    if (!m_override.empty())
        return false;
    return Variable("TOVRA_REGISTRY") != m_openRegistryVariable || Variable("TOVRA_ROOT") != m_openRootVariable;
}

RegistryDatabase* RegistryStore::Database() {
    const unsigned generation = g_forkGeneration.load();
    if (generation != m_openGeneration) {
        // The parent's connection and open transaction are the parent's.
        if (m_database)
            m_database->Abandon();
        Close();
        m_depth = 0;
    }
    if (m_depth > 0 || (m_database && !FileSourcesChanged()))
        return m_database.get();
    m_openOverride = m_override;
    m_openRegistryVariable = Variable("TOVRA_REGISTRY");
    m_openRootVariable = Variable("TOVRA_ROOT");
    const std::string file = ResolveFile();
    if (m_database && file != m_openFile) {
        Close();
        m_handles.clear();
    }
    if (!m_database) {
        Open(file);
        m_openGeneration = generation;
    }
    return m_database.get();
}

void RegistryStore::Open(const std::string& file) {
    m_openFile = file;
    m_cache.Clear();
    m_database = RegistryDatabase::Open(file, &m_openFailure);
    if (m_database)
        m_changes.emplace(m_database->SharedIndex());
}

void RegistryStore::Close() {
    m_changes.reset();
    m_database.reset();
}

void RegistryStore::Begin(TransactionKind kind) {
    if (m_depth == 0)
        m_database->Execute(kind == TransactionKind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    else
        m_database->Execute("SAVEPOINT nested");
    ++m_depth;
}

bool RegistryStore::End(bool keep) {
    --m_depth;
    try {
        if (m_depth > 0) {
            if (!keep)
                m_database->Execute("ROLLBACK TO nested");
            m_database->Execute("RELEASE nested");
            return true;
        }
        m_database->Execute(keep ? "COMMIT" : "ROLLBACK");
        return true;
    } catch (const RegistryDatabase::Error&) {
        if (m_depth == 0) {
            try {
                m_database->Execute("ROLLBACK");
            } catch (const RegistryDatabase::Error&) {
                // Nothing more can be done: the connection is reopened if it stays unusable.
                Close();
            }
        }
        return false;
    }
}

std::optional<std::uint64_t> RegistryStore::CacheCount() {
    if (m_depth > 0 || !m_changes)
        return std::nullopt;
    return m_changes->Current();
}

bool RegistryStore::StillAt(std::uint64_t count) { return m_changes && m_changes->Current() == count; }

std::uint32_t RegistryStore::Resolve(HKEY key, OpenKey* result) {
    std::lock_guard guard(m_lock);
    switch (key) {
    case HKEY_LOCAL_MACHINE:
        *result = {kLocalMachineId, KEY_ALL_ACCESS};
        return kRegSuccess;
    case HKEY_CURRENT_USER:
        *result = {kCurrentUserId, KEY_ALL_ACCESS};
        return kRegSuccess;
    case HKEY_CLASSES_ROOT:
        *result = {kClassesRootId, KEY_ALL_ACCESS};
        return kRegSuccess;
    default:
        break;
    }
    auto found = m_handles.find(key);
    if (found == m_handles.end())
        return kRegInvalidHandle;
    *result = found->second;
    return kRegSuccess;
}

HKEY RegistryStore::AddHandle(const OpenKey& key) {
    std::lock_guard guard(m_lock);
    const HKEY handle = m_nextHandle++;
    m_handles.emplace(handle, key);
    return handle;
}

bool RegistryStore::RemoveHandle(HKEY key) {
    std::lock_guard guard(m_lock);
    return m_handles.erase(key) > 0;
}

std::uint32_t RegistryStore::BeginExplicit() {
    m_lock.lock();
    RegistryDatabase* database = Database();
    if (database == nullptr) {
        m_lock.unlock();
        return kRegIoFailed;
    }
    try {
        Begin(TransactionKind::Write);
    } catch (const RegistryDatabase::Error&) {
        m_lock.unlock();
        return kRegIoFailed;
    }
    return kRegSuccess;
}

std::uint32_t RegistryStore::CommitExplicit() {
    const bool committed = End(true);
    m_lock.unlock();
    return committed ? kRegSuccess : kRegIoFailed;
}

void RegistryStore::RollbackExplicit() {
    End(false);
    m_lock.unlock();
}

}  // namespace platform::registry_detail
