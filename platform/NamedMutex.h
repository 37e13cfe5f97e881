// Mutexes shared by name across the process: creating a name that exists
// joins the same mutex, the owning thread may take it again, and a mutex whose
// owner thread ended while holding it is reported abandoned to the next taker.
//
// Threading: any thread may create, open, wait and release. A handle is
// a value; the mutex lives as long as any handle to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Event.h"

namespace platform {

namespace detail {
class NamedMutexObject;
}

class NamedMutex {
public:
    // An invalid handle.
    NamedMutex() = default;

    // The mutex called `name`, made now (not owned) or joined when it exists;
    // `alreadyExisted` tells which. An empty name makes a mutex nobody else
    // can open.
    static NamedMutex Create(std::string_view name, bool* alreadyExisted = nullptr);
    // The existing mutex called `name`; an invalid handle when there is none.
    static NamedMutex Open(std::string_view name);

    bool IsValid() const { return m_object != nullptr; }
    // True when both handles reach one mutex.
    bool SameMutexAs(const NamedMutex& other) const { return m_object == other.m_object; }

    // kWaitObject0 when taken, kWaitAbandoned when taken from an owner thread
    // that ended holding it, kWaitTimeout, or kWaitFailed on an invalid handle.
    uint32_t Wait(uint32_t timeoutMs = kInfinite);
    // Gives back one level of ownership; false when the caller does not own it.
    [[nodiscard]] bool Release();

private:
    explicit NamedMutex(std::shared_ptr<detail::NamedMutexObject> object) : m_object(std::move(object)) {}

    std::shared_ptr<detail::NamedMutexObject> m_object;
};

}  // namespace platform
