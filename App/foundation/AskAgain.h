// TAskAgain: what this hub asks of other hubs and must ask again until they answer (a bind that
// needs a far hub's numbers, the far end of an audio span), asked off the caller's thread so that
// no pump waits for a far hub. A key added is asked at once, then again every period until its ask
// succeeds or it is removed; a success hands the key to the answered function and it waits no
// more. Each host's due keys are asked in turn by a worker of a small pool (CHostWorkers), one
// host at a time per worker, so that one host's silence delays no other host's keys. Within one
// round, the first key of a host that did not answer puts that host's other due keys off to the
// next period, so a far hub that acknowledges and never answers costs one wait a period, whatever
// it holds; a key added for a host while its round goes on is asked right after that round.
//
// Threading and lifetime: Add, RemoveIf and GetWaitingCount may be called from any thread; a
// thread of its own (started by the first Add) finds the due keys and hands each host's to the
// workers; the ask and answered functions run on a worker, with no lock held, and may run for
// two hosts at once. A key removed while it is being asked is not handed on (unless the removal
// comes as it is handed on); a key that no longer waits has been handed on or removed. The
// destructor stops and joins the threads, after the asks under way (within their time-out); the
// owner outlives whatever its functions reach.
#pragma once

#include "foundation/AppThread.h"
#include "foundation/HostWorkers.h"
#include "platform/Clock.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

template <class Key>
class TAskAgain {
public:
    struct Functions {
        // Asks the far hub; true when it answered.
        std::function<bool(const Key&)> ask;
        // The key's ask succeeded; it waits no more.
        std::function<void(const Key&)> answered;
        // The host a key is asked of.
        std::function<uint32_t(const Key&)> hostOf;
    };

    TAskAgain(const char* threadName, Functions functions, uint32_t periodMs)
        : m_threadName(threadName), m_functions(std::move(functions)), m_nPeriodMs(periodMs), m_workers(threadName) {}
    ~TAskAgain() {
        std::unique_ptr<Asker> asker;
        {
            std::lock_guard hold(m_lock);
            m_bStopping = true;
            asker.swap(m_pAsker);
        }
        m_wake.notify_all();
        asker.reset();
        m_workers.Stop();
    }
    TAskAgain(const TAskAgain&) = delete;
    TAskAgain& operator=(const TAskAgain&) = delete;

    // Asked at once; nothing when the key already waits.
    void Add(const Key& key) {
        std::lock_guard hold(m_lock);
        if (std::any_of(m_waiting.begin(), m_waiting.end(), [&key](const Waiting& each) { return each.key == key; }))
            return;
        m_waiting.push_back(Waiting{key, m_functions.hostOf(key), platform::MonotonicMs()});
        ++m_nChanges;
        m_wake.notify_all();
        if (m_pAsker || m_bStopping)
            return;
        m_pAsker = std::make_unique<Asker>(*this);
        m_pAsker->Start();
    }
    // The keys that the predicate picks wait no more.
    template <class Predicate>
    void RemoveIf(Predicate picks) {
        std::lock_guard hold(m_lock);
        std::erase_if(m_waiting, [&picks](const Waiting& each) { return picks(each.key); });
    }
    size_t GetWaitingCount() const {
        std::lock_guard hold(m_lock);
        return m_waiting.size();
    }

private:
    struct Waiting {
        Key key;
        uint32_t host = 0;
        uint64_t dueMs = 0;
    };

    class Asker final : public CAppThread {
    public:
        explicit Asker(TAskAgain& owner) : CAppThread(5000, 0, owner.m_threadName, 0), m_owner(owner) {}
        ~Asker() override { Join(); }
        Asker(const Asker&) = delete;
        Asker& operator=(const Asker&) = delete;

        uint32_t Run() override {
            while (m_owner.WaitForDue())
                m_owner.HandOutDue();
            return 0;
        }

    private:
        TAskAgain& m_owner;
    };

    // Under m_lock: a key that a worker may take now (its host's round is not under way).
    bool IsFreeLocked(const Waiting& each) const { return m_askingHosts.count(each.host) == 0; }

    // Waits until a key of a host without a round under way is due; false when stopping.
    bool WaitForDue() {
        std::unique_lock hold(m_lock);
        while (!m_bStopping) {
            const uint64_t now = platform::MonotonicMs();
            uint64_t earliest = UINT64_MAX;
            for (const Waiting& each : m_waiting) {
                if (IsFreeLocked(each))
                    earliest = std::min(earliest, each.dueMs);
            }
            if (earliest <= now)
                return true;
            // A key added, or a host's round ended, meanwhile may be due at once.
            const uint64_t changes = m_nChanges;
            const auto changed = [this, changes] { return m_bStopping || m_nChanges != changes; };
            // Until the time read above, so that time moved since is not waited for again.
            if (earliest == UINT64_MAX)
                platform::WaitFor(hold, m_wake, platform::kInfinite, changed);
            else
                platform::WaitUntil(hold, m_wake, std::min(earliest, now + m_nPeriodMs), changed);
        }
        return false;
    }

    // Each host's due keys, in the order they were added, go to a worker as one round; the keys
    // are due again a period from now.
    void HandOutDue() {
        std::map<uint32_t, std::vector<Key>> rounds;
        {
            std::lock_guard hold(m_lock);
            const uint64_t now = platform::MonotonicMs();
            for (Waiting& each : m_waiting) {
                if (each.dueMs > now || !IsFreeLocked(each))
                    continue;
                rounds[each.host].push_back(each.key);
                each.dueMs = now + m_nPeriodMs;
            }
            for (const auto& [host, keys] : rounds)
                m_askingHosts.insert(host);
        }
        for (auto& round : rounds) {
            const uint32_t host = round.first;
            m_workers.Add(host, [this, host, keys = std::move(round.second)] { AskRound(host, keys); });
        }
    }

    // On a worker: the host's keys in turn, until one is not answered.
    void AskRound(uint32_t host, const std::vector<Key>& keys) {
        for (const Key& key : keys) {
            if (!IsWaiting(key))
                continue;
            if (!m_functions.ask(key))
                break;
            // Handed on before it stops waiting, so that a key no longer waiting has been handed on.
            if (!IsWaiting(key))
                continue;
            m_functions.answered(key);
            RemoveIf([&key](const Key& each) { return each == key; });
        }
        std::lock_guard hold(m_lock);
        m_askingHosts.erase(host);
        ++m_nChanges;
        m_wake.notify_all();
    }

    bool IsWaiting(const Key& key) const {
        std::lock_guard hold(m_lock);
        return std::any_of(m_waiting.begin(), m_waiting.end(), [&key](const Waiting& each) { return each.key == key; });
    }

    const char* const m_threadName;
    const Functions m_functions;
    const uint32_t m_nPeriodMs;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Waiting> m_waiting;    // guarded by m_lock
    std::set<uint32_t> m_askingHosts;  // guarded by m_lock: the hosts whose round a worker has
    uint64_t m_nChanges = 0;           // guarded by m_lock: keys added and rounds ended so far
    bool m_bStopping = false;          // guarded by m_lock
    std::unique_ptr<Asker> m_pAsker;   // guarded by m_lock; made by the first Add
    // Declared last: its workers end before the members their rounds read.
    CHostWorkers m_workers;
};
