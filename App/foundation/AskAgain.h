// TAskAgain: what this hub asks of other hubs and must ask again until they answer (a bind that
// needs a far hub's numbers, the far end of an audio span), asked on a thread of its own so that
// no pump waits for a far hub. A key added is asked at once, then again every period until its ask
// succeeds or it is removed; a success hands the key to the answered function and it waits no
// more. Within one round, the first key of a host that did not answer puts that host's other due
// keys off to the next period, so a far hub that acknowledges and never answers costs one wait a
// period, whatever it holds.
//
// Threading and lifetime: Add, RemoveIf and GetWaitingCount may be called from any thread; the ask
// and answered functions run on the asking thread (started by the first Add), with no lock held.
// A key removed while it is being asked is not handed on. The destructor stops and joins the
// thread, after the ask under way (within its time-out); the owner outlives whatever its
// functions reach.
#pragma once

#include "foundation/AppThread.h"
#include "platform/Clock.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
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
        : m_threadName(threadName), m_functions(std::move(functions)), m_nPeriodMs(periodMs) {}
    ~TAskAgain() {
        std::unique_ptr<Asker> asker;
        {
            std::lock_guard hold(m_lock);
            m_bStopping = true;
            asker.swap(m_pAsker);
        }
        m_wake.notify_all();
        asker.reset();
    }
    TAskAgain(const TAskAgain&) = delete;
    TAskAgain& operator=(const TAskAgain&) = delete;

    // Asked at once; nothing when the key already waits.
    void Add(const Key& key) {
        std::lock_guard hold(m_lock);
        if (std::any_of(m_waiting.begin(), m_waiting.end(), [&key](const Waiting& each) { return each.key == key; }))
            return;
        m_waiting.push_back(Waiting{key, platform::MonotonicMs()});
        ++m_nAdded;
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
                m_owner.AskDue();
            return 0;
        }

    private:
        TAskAgain& m_owner;
    };

    // Waits until a key is due; false when stopping.
    bool WaitForDue() {
        std::unique_lock hold(m_lock);
        while (!m_bStopping) {
            const uint64_t now = platform::MonotonicMs();
            uint64_t earliest = UINT64_MAX;
            for (const Waiting& each : m_waiting)
                earliest = std::min(earliest, each.dueMs);
            if (earliest <= now)
                return true;
            const uint32_t timeout = earliest == UINT64_MAX
                                         ? platform::kInfinite
                                         : static_cast<uint32_t>(std::min<uint64_t>(earliest - now, m_nPeriodMs));
            // A key added meanwhile is due at once.
            const uint64_t added = m_nAdded;
            platform::WaitFor(hold, m_wake, timeout, [this, added] { return m_bStopping || m_nAdded != added; });
        }
        return false;
    }

    // The due keys, each due again a period from now.
    std::vector<Key> TakeDue() {
        std::lock_guard hold(m_lock);
        const uint64_t now = platform::MonotonicMs();
        std::vector<Key> due;
        for (Waiting& each : m_waiting) {
            if (each.dueMs > now)
                continue;
            due.push_back(each.key);
            each.dueMs = now + m_nPeriodMs;
        }
        return due;
    }

    void AskDue() {
        std::set<uint32_t> silentHosts;
        for (const Key& key : TakeDue()) {
            const uint32_t host = m_functions.hostOf(key);
            if (silentHosts.count(host) != 0 || !IsWaiting(key))
                continue;
            if (!m_functions.ask(key)) {
                silentHosts.insert(host);
                continue;
            }
            if (TakeAnswered(key))
                m_functions.answered(key);
        }
    }

    bool IsWaiting(const Key& key) const {
        std::lock_guard hold(m_lock);
        return std::any_of(m_waiting.begin(), m_waiting.end(), [&key](const Waiting& each) { return each.key == key; });
    }
    // False when the key was removed while it was asked.
    bool TakeAnswered(const Key& key) {
        std::lock_guard hold(m_lock);
        return std::erase_if(m_waiting, [&key](const Waiting& each) { return each.key == key; }) != 0;
    }

    const char* const m_threadName;
    const Functions m_functions;
    const uint32_t m_nPeriodMs;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Waiting> m_waiting;   // guarded by m_lock
    uint64_t m_nAdded = 0;            // guarded by m_lock: keys added so far
    bool m_bStopping = false;         // guarded by m_lock
    std::unique_ptr<Asker> m_pAsker;  // guarded by m_lock; made by the first Add
};
