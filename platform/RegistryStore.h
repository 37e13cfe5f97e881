// The process's side of the registry: the connection to the current store
// file, the table of open key handles, and the transactions that every
// registry operation runs in.
//
// One instance per process. Every member function takes the store's
// recursive lock, so any thread may call them; a RegistryTransaction keeps
// the lock for its whole life, so other threads wait until it ends. A fork
// waits until no other thread is inside the store (the forking thread takes
// the lock across it), so the child finds the lock free and the store whole,
// whatever the parent's other threads were doing; it opens its own connection
// and leaves the parent's alone.
//
// Beside the connection the store keeps a cache of point reads (key paths
// and values), valid only while the database's change marker (see
// RegistryChanges) shows no commit since the cache read them; every commit
// by any process or program moves it, so the cache is never stale.
//
// Reads outside a transaction share one read transaction, the lease, while
// the change marker stays where it was when the lease began, for at most the
// lease time: a transaction of each read's own takes and gives back the
// log's read locks, system calls that cost as much as the read itself. A
// process reading what it keeps from memory begins none. A read that finds
// the marker moved ends the lease first, so it still sees every commit
// finished before it; a transaction ends the lease as it begins; the lease
// ender's thread ends it once it falls due, so that a process that stops
// reading holds back no other process's checkpoint or restore. A forked
// copy of a process reads without a lease: it starts no thread.
#pragma once

#include "platform/Registry.h"
#include "platform/RegistryChanges.h"
#include "platform/RegistryDatabase.h"
#include "platform/RegistryLeaseEnder.h"
#include "platform/RegistryReadCache.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform::registry_detail {

// The key an open handle refers to and the rights it was opened with.
struct OpenKey {
    std::int64_t id = 0;
    std::uint32_t access = 0;
};

enum class TransactionKind { Read, Write };

class RegistryStore {
public:
    static RegistryStore& Instance();

    std::string File();
    void SetFile(const std::string& path);
    // Why the file could not be opened the last time the store tried, or empty.
    std::string OpenFailure();

    // Runs body(database) in one transaction on the current store, joining the
    // transaction this thread already has open. The changes are kept when body
    // returns kRegSuccess and discarded otherwise; a database failure discards
    // them and gives kRegIoFailed.
    template <typename Body>
    std::uint32_t Run(TransactionKind kind, Body&& body) {
        std::lock_guard guard(m_lock);
        RegistryDatabase* database = DatabaseWithoutLease();
        if (database == nullptr)
            return kRegIoFailed;
        try {
            Begin(kind);
        } catch (const RegistryDatabase::Error&) {
            return kRegIoFailed;
        }
        std::uint32_t result = kRegIoFailed;
        try {
            result = body(*database);
        } catch (const std::exception&) {
            result = kRegIoFailed;
        }
        return End(result == kRegSuccess) ? result : kRegIoFailed;
    }

    // Runs body(database), which must run exactly one statement, outside any
    // explicit transaction: a single statement reads one consistent state of
    // the store by itself, in the lease when one is open and on its own
    // otherwise. Inside a transaction this thread has open, the read joins
    // it. A database failure gives kRegIoFailed.
    template <typename Body>
    std::uint32_t ReadOnce(Body&& body) {
        std::lock_guard guard(m_lock);
        RegistryDatabase* database = ReadingDatabase();
        if (database == nullptr)
            return kRegIoFailed;
        const std::uint64_t statements = database->Statements();
        try {
            const std::uint32_t result = body(*database);
            NoteRead(statements);
            return result;
        } catch (const std::exception&) {
            static_cast<void>(EndLease());
            return kRegIoFailed;
        }
    }

    // The cache's three calls are made on every cached read, so they leave
    // the lock to the ReadOnce or Run they are called in, which holds it.
    //
    // The change count under which a read may use the cache: none inside a
    // transaction, whose reads must see its own changes, and none while a
    // commit is being published; in the lease, the count it began at, which
    // is what its reads see. Call before the read.
    [[nodiscard]] std::optional<std::uint64_t> CacheCount();
    // Whether the store is still at count after a read of the database that
    // began at count: only then may what it read be kept under count.
    [[nodiscard]] bool StillAt(std::uint64_t count);
    // The cache of the open file.
    RegistryReadCache& Cache() { return m_cache; }

    // The key behind a handle: kRegInvalidHandle for an unknown handle or a
    // root without keys. Call inside Run, which checks that the key still exists.
    [[nodiscard]] std::uint32_t Resolve(HKEY key, OpenKey* result);
    HKEY AddHandle(const OpenKey& key);
    [[nodiscard]] bool RemoveHandle(HKEY key);

    // An explicit transaction: Begin takes the lock, which stays held until
    // Commit or Rollback on the same thread.
    [[nodiscard]] std::uint32_t BeginExplicit();
    [[nodiscard]] std::uint32_t CommitExplicit();
    void RollbackExplicit();

    // How long a lease lasts at most, unless a test lengthens it to see one open.
    static constexpr std::chrono::milliseconds kLeaseTime{5};
    void SetLeaseTime(std::chrono::milliseconds time);
    // Around a fork, on the forking thread: takes the lock and the lease
    // ender's gate (see RegistryLeaseEnder) before it, and gives them back
    // after it, in the parent and in the child.
    void HoldForFork();
    void ReleaseInParent();
    void ReleaseInChild();

private:
    RegistryStore() = default;

    std::string ResolveFile() const;
    // True when the file setting or the environment may name another file
    // than the open one; cheap, so that every operation can ask.
    bool FileSourcesChanged() const;
    // The connection to the current file, opened or reopened as needed; null
    // when the file cannot be opened.
    RegistryDatabase* Database();
    // Opens the connection to file and watches its change marker.
    void Open(const std::string& file);
    // Drops the connection and what watches it.
    void Close();
    // Database, with the lease ended or begun as the next read needs it.
    RegistryDatabase* ReadingDatabase();
    // Database, with no lease open: for a transaction.
    RegistryDatabase* DatabaseWithoutLease();
    void BeginLease(std::uint64_t count);
    // Ends the lease's transaction; false when that failed and the connection was closed.
    [[nodiscard]] bool EndLease();
    // Notes whether a read that began at statements ran one outside the
    // lease: the reads after it then begin one.
    void NoteRead(std::uint64_t statements);
    // On the lease ender's thread: ends the lease when it is due.
    std::optional<RegistryLeaseEnder::Clock::time_point> EndLeaseIfDue();
    // The lease ender, started when first needed; null when no thread can be had.
    RegistryLeaseEnder* Ender();
    // Gives back the lease ender's gate that HoldForFork took.
    void ReleaseGate();
    void Begin(TransactionKind kind);
    // Commits (keep) or rolls back the innermost transaction; false when the
    // commit failed and everything was rolled back.
    bool End(bool keep);

    std::recursive_mutex m_lock;
    std::string m_override;     // guarded by m_lock
    std::string m_openFile;     // guarded by m_lock
    std::string m_openFailure;  // why m_openFile did not open; guarded by m_lock
    // What named m_openFile: the file setting and the two variables ("" when unset); guarded by m_lock.
    std::string m_openOverride;
    std::string m_openRegistryVariable;
    std::string m_openRootVariable;
    unsigned m_openGeneration = 0;                 // the fork generation it was opened in; guarded by m_lock
    std::unique_ptr<RegistryDatabase> m_database;  // guarded by m_lock
    // The change marker of m_database, present exactly while it is; guarded by m_lock.
    std::optional<RegistryChanges> m_changes;
    RegistryReadCache m_cache;  // of m_openFile; guarded by m_lock
    int m_depth = 0;            // open transactions; guarded by m_lock
    struct Lease {
        bool open = false;
        bool wanted = false;           // the next read begins one: the reads before went to the database
        std::uint64_t count = 0;       // the change count it began at
        std::uint64_t statements = 0;  // the connection's statements when it began
    };
    Lease m_lease;                                       // guarded by m_lock
    std::chrono::milliseconds m_leaseTime = kLeaseTime;  // guarded by m_lock
    // When the open lease falls due (0 while none is), for the ender to look at without the lock.
    std::atomic<RegistryLeaseEnder::Clock::rep> m_leaseDue{0};
    // Set by the ender when the open lease fell due while a reader held the lock.
    std::atomic<bool> m_leaseOverdue{false};
    std::atomic<RegistryLeaseEnder*> m_ender{nullptr};  // set once, under m_lock
    bool m_enderTried = false;                          // guarded by m_lock
    bool m_enderRunning = false;                        // its thread started; guarded by m_lock
    std::unordered_map<HKEY, OpenKey> m_handles;        // guarded by m_lock
    HKEY m_nextHandle = 0x100;                          // guarded by m_lock
};

}  // namespace platform::registry_detail
