// The process's side of the registry: the connection to the current store
// file, the table of open key handles, and the transactions that every
// registry operation runs in.
#include "platform/RegistryStore.h"

#include "platform/Paths.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>

namespace platform::registry_detail {

namespace {

// Counts the forks of the process, as seen by the children: a child must not use its parent's
// connection.
std::atomic<unsigned> g_forkGeneration{0};

void HoldBeforeFork() { RegistryStore::Instance().HoldForFork(); }

void ReleaseInParentAfterFork() { RegistryStore::Instance().ReleaseInParent(); }

void ReleaseInChildAfterFork() {
    g_forkGeneration.fetch_add(1);
    RegistryStore::Instance().ReleaseInChild();
}

// The lease ender whose gate this thread holds while it forks: the handlers
// before and after a fork run on the forking thread.
thread_local RegistryLeaseEnder* t_heldForFork = nullptr;

std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

RegistryStore& RegistryStore::Instance() {
    // Never destroyed, so that registry calls from static destructors stay safe.
    static RegistryStore* store = [] {
        pthread_atfork(&HoldBeforeFork, &ReleaseInParentAfterFork, &ReleaseInChildAfterFork);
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
    m_lease.open = false;
    m_leaseDue.store(0);
    m_changes.reset();
    m_database.reset();
}

RegistryDatabase* RegistryStore::ReadingDatabase() {
    RegistryDatabase* database = Database();
    if (database == nullptr || m_depth > 0 || !(m_lease.open || m_lease.wanted))
        return database;
    const std::optional<std::uint64_t> count = m_changes->Current();
    if (m_lease.open && (count != m_lease.count || m_leaseOverdue.load(std::memory_order_relaxed))) {
        const bool moved = count != m_lease.count;
        if (!EndLease())
            return Database();
        // The first read after another process's write goes on its own, as
        // it would without the lease: a lease pays off from the second.
        if (moved)
            return database;
    }
    if (!m_lease.open && m_lease.wanted && count)
        BeginLease(*count);
    return database;
}

RegistryDatabase* RegistryStore::DatabaseWithoutLease() {
    RegistryDatabase* database = Database();
    if (database != nullptr && m_depth == 0 && !EndLease())
        return Database();
    return database;
}

void RegistryStore::BeginLease(std::uint64_t count) {
    RegistryLeaseEnder* ender = g_forkGeneration.load() == 0 ? Ender() : nullptr;
    if (ender == nullptr)
        return;
    try {
        m_database->Execute("BEGIN");
    } catch (const RegistryDatabase::Error&) {
        return;
    }
    const RegistryLeaseEnder::Clock::time_point due = RegistryLeaseEnder::Clock::now() + m_leaseTime;
    m_lease = {true, true, count, m_database->Statements()};
    m_leaseDue.store(due.time_since_epoch().count());
    m_leaseOverdue.store(false, std::memory_order_relaxed);
    ender->Arm(due);
}

bool RegistryStore::EndLease() {
    if (!m_lease.open)
        return true;
    m_lease.open = false;
    m_leaseDue.store(0);
    m_leaseOverdue.store(false, std::memory_order_relaxed);
    // A lease in which every read was answered from memory calls for no other.
    m_lease.wanted = m_database->Statements() != m_lease.statements;
    try {
        m_database->Execute("COMMIT");
        return true;
    } catch (const RegistryDatabase::Error&) {
        // Ending a read gives back its locks and nothing else, so a failure
        // leaves the connection in a state unknown: it is opened again.
        Close();
        return false;
    }
}

void RegistryStore::NoteRead(std::uint64_t statements) {
    if (m_depth == 0 && !m_lease.open && m_database && m_database->Statements() != statements)
        m_lease.wanted = true;
}

std::optional<RegistryLeaseEnder::Clock::time_point> RegistryStore::EndLeaseIfDue() {
    using Clock = RegistryLeaseEnder::Clock;
    const Clock::rep due = m_leaseDue.load();
    if (due == 0)
        return std::nullopt;
    const Clock::time_point now = Clock::now();
    if (now < Clock::time_point(Clock::duration(due)))
        return Clock::time_point(Clock::duration(due));
    // While a reader holds the lock, it ends the lease at its next read;
    // another look shortly ends it if no read comes.
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock()) {
        m_leaseOverdue.store(true, std::memory_order_relaxed);
        return now + std::chrono::milliseconds(1);
    }
    // The lease looked at may have ended since, and another begun.
    if (m_leaseDue.load() == due)
        static_cast<void>(EndLease());
    const Clock::rep next = m_leaseDue.load();
    if (next == 0)
        return std::nullopt;
    return Clock::time_point(Clock::duration(next));
}

RegistryLeaseEnder* RegistryStore::Ender() {
    if (!m_enderTried) {
        m_enderTried = true;
        // Never destroyed, as the store; known before its thread runs, so
        // that a fork from then on waits for its gate.
        auto* ender = new RegistryLeaseEnder([this] { return EndLeaseIfDue(); });
        m_ender.store(ender);
        try {
            ender->Start();
            m_enderRunning = true;
        } catch (const std::system_error&) {
            // Without its thread no lease may begin.
        }
    }
    return m_enderRunning ? m_ender.load() : nullptr;
}

void RegistryStore::SetLeaseTime(std::chrono::milliseconds time) {
    std::lock_guard guard(m_lock);
    m_leaseTime = time;
}

void RegistryStore::HoldForFork() {
    // In the order the store takes them: its lock, then the ender's gate.
    m_lock.lock();
    t_heldForFork = m_ender.load();
    if (t_heldForFork != nullptr)
        t_heldForFork->HoldForFork();
}

void RegistryStore::ReleaseGate() {
    if (t_heldForFork != nullptr)
        t_heldForFork->ReleaseAfterFork();
    t_heldForFork = nullptr;
}

void RegistryStore::ReleaseInParent() {
    ReleaseGate();
    m_lock.unlock();
}

void RegistryStore::ReleaseInChild() {
    ReleaseGate();
    // The lock's owner is the forking thread as the parent knew it, which the
    // child's one thread is not to the system, so it could not unlock it: the
    // child starts with the lock made anew, free. A hold the forking thread had
    // before the fork (a transaction of its own) is the parent's, as that
    // transaction is.
    new (&m_lock) std::recursive_mutex();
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
    if (m_lease.open)
        return m_lease.count;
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
    RegistryDatabase* database = DatabaseWithoutLease();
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
