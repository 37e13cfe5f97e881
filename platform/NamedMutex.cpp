// Named mutexes: a process-wide name table, recursive ownership, and
// abandonment noticed when an owner thread ends.
#include "platform/NamedMutex.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {
namespace detail {

class NamedMutexObject;

// The named mutexes one thread holds; its destruction at thread end marks
// the ones still held as abandoned. Its address identifies the thread.
class HeldMutexes {
public:
    ~HeldMutexes();
    void Add(const std::shared_ptr<NamedMutexObject>& object) { m_held.push_back(object); }
    void Remove(const NamedMutexObject* object);

private:
    // Weak pointers, so a thread's list never keeps a mutex alive once every handle to it is gone.
    std::vector<std::weak_ptr<NamedMutexObject>> m_held;
};

// One per thread. Its address is what m_owner stores, and its destruction when the thread exits
// passes each mutex still held to Abandon.
thread_local HeldMutexes t_held;

class NamedMutexObject : public std::enable_shared_from_this<NamedMutexObject> {
public:
    uint32_t Wait(uint32_t timeoutMs) {
        std::unique_lock lock(m_mutex);
        // A take by the owner again only deepens the count. It is not added to t_held again, so a
        // held object is listed once for its owner.
        if (m_owner == &t_held) {
            ++m_depth;
            return kWaitObject0;
        }
        // The owner is cleared only by Release at depth zero or by Abandon, and each of them
        // notifies m_free.
        if (!platform::WaitFor(lock, m_free, timeoutMs, [this] { return m_owner == nullptr; }))
            return kWaitTimeout;
        m_owner = &t_held;
        m_depth = 1;
        // The abandonment is told to this one taker only and then cleared, so the taker after it
        // sees kWaitObject0.
        const bool abandoned = m_abandoned;
        m_abandoned = false;
        t_held.Add(shared_from_this());
        return abandoned ? kWaitAbandoned : kWaitObject0;
    }

    bool Release() {
        std::lock_guard guard(m_mutex);
        if (m_owner != &t_held)
            return false;
        // Each Wait by the owner needs its own Release: after three takes, the third Release frees
        // it.
        if (--m_depth > 0)
            return true;
        m_owner = nullptr;
        // The object leaves the owner's list before anyone is woken, so this thread's exit will
        // not abandon a mutex it gave back.
        t_held.Remove(this);
        m_free.notify_one();
        return true;
    }

    // The owner thread ended without releasing.
    void Abandon(const HeldMutexes* owner) {
        std::lock_guard guard(m_mutex);
        // The mutex was already released, or another thread took it since; then it is left as it
        // is.
        if (m_owner != owner)
            return;
        m_owner = nullptr;
        m_depth = 0;
        m_abandoned = true;
        m_free.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    const HeldMutexes* m_owner = nullptr;  // guarded by m_mutex
    uint32_t m_depth = 0;                  // guarded by m_mutex
    bool m_abandoned = false;              // guarded by m_mutex
};

HeldMutexes::~HeldMutexes() {
    for (const auto& weak : m_held) {
        // A mutex whose every handle is gone can no longer be waited on, so nothing needs to be
        // marked.
        if (auto object = weak.lock())
            object->Abandon(this);
    }
}

void HeldMutexes::Remove(const NamedMutexObject* object) {
    std::erase_if(m_held, [object](const std::weak_ptr<NamedMutexObject>& weak) {
        auto held = weak.lock();
        // Entries whose mutex no longer exists are dropped as well.
        return !held || held.get() == object;
    });
}

}  // namespace detail

namespace {

struct NameTable {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<detail::NamedMutexObject>> objects;  // guarded by mutex
};

NameTable& Table() {
    // Never destroyed: threads may end after static destruction began.
    static NameTable& table = *new NameTable;
    return table;
}

}  // namespace

NamedMutex NamedMutex::Create(std::string_view name, bool* alreadyExisted) {
    if (alreadyExisted)
        *alreadyExisted = false;
    // A nameless mutex never enters the table, so Open cannot reach it.
    if (name.empty())
        return NamedMutex(std::make_shared<detail::NamedMutexObject>());
    NameTable& table = Table();
    std::lock_guard guard(table.mutex);
    // For a new name, operator[] inserts an empty weak pointer, which lock() treats as expired.
    auto& entry = table.objects[std::string(name)];
    if (auto existing = entry.lock()) {
        if (alreadyExisted)
            *alreadyExisted = true;
        return NamedMutex(std::move(existing));
    }
    // Expired names are swept only when a mutex is made. The entry just inserted is expired too
    // and is erased here, so `entry` may dangle, which is why the name is indexed again below.
    std::erase_if(table.objects, [](const auto& item) { return item.second.expired(); });
    auto object = std::make_shared<detail::NamedMutexObject>();
    table.objects[std::string(name)] = object;
    return NamedMutex(std::move(object));
}

NamedMutex NamedMutex::Open(std::string_view name) {
    if (name.empty())
        return NamedMutex();
    NameTable& table = Table();
    std::lock_guard guard(table.mutex);
    auto found = table.objects.find(std::string(name));
    if (found == table.objects.end())
        return NamedMutex();
    // A name whose mutex has expired gives a null object, that is, an invalid handle.
    return NamedMutex(found->second.lock());
}

uint32_t NamedMutex::Wait(uint32_t timeoutMs) {
    if (!m_object)
        return kWaitFailed;
    return m_object->Wait(timeoutMs);
}

// An invalid handle gives false, the same as a caller that does not own the mutex.
bool NamedMutex::Release() { return m_object && m_object->Release(); }

}  // namespace platform
