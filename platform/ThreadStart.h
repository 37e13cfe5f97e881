// Hooks that run at the start of every thread the programs start.
//
// Threading: registering and running may happen on any thread at any time,
// also before static constructors have run (the table is constant-initialised
// and lock-free). A hook registered while a thread is starting may or may not
// run on that thread. Hooks are never removed.
#pragma once

#include <atomic>
#include <thread>
#include <utility>

namespace platform {

using ThreadStartHook = void (*)();

// A table of hooks. The process has one (below); tests make their own.
class ThreadStartHooks {
public:
    // The most hooks a table holds.
    static constexpr int kCapacity = 16;

    constexpr ThreadStartHooks() = default;
    ThreadStartHooks(const ThreadStartHooks&) = delete;
    ThreadStartHooks& operator=(const ThreadStartHooks&) = delete;

    // Adds a hook. Adding the same hook again keeps one entry and succeeds.
    // False when the table is full or hook is null.
    [[nodiscard]] bool Register(ThreadStartHook hook);

    // Runs every hook, in the order they were added, on the calling thread.
    void Run() const;

private:
    std::atomic<ThreadStartHook> m_hooks[kCapacity] = {};
};

// Adds a hook that every thread runs first (the process's table).
[[nodiscard]] bool RegisterThreadStartHook(ThreadStartHook hook);

// Runs the process's hooks on the calling thread. Every thread our code
// starts calls this before anything else (StartThread does).
void RunThreadStartHooks();

// Starts a thread that runs the process's hooks and then body: how every
// thread of the programs is started. Throws std::system_error as std::thread
// does when no thread can be had.
template <typename Body>
std::thread StartThread(Body&& body) {
    return std::thread([run = std::forward<Body>(body)]() mutable {
        RunThreadStartHooks();
        run();
    });
}

}  // namespace platform
