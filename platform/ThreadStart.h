// Hooks that run at the start of every thread the programs start.
//
// Threading: RegisterThreadStartHook and RunThreadStartHooks may be called from
// any thread at any time, also before static constructors have run (the table
// is constant-initialised and lock-free). A hook that registers while a thread
// is starting may or may not run on that thread. Hooks are never removed.
#pragma once

namespace platform {

using ThreadStartHook = void (*)();

// The most hooks the table holds.
inline constexpr int kMaxThreadStartHooks = 16;

// Adds a hook that every thread runs first. Registering the same hook again
// keeps one entry and succeeds. False when the table is full or hook is null.
[[nodiscard]] bool RegisterThreadStartHook(ThreadStartHook hook);

// Runs every registered hook, in registration order, on the calling thread.
// Every thread our code starts calls this before anything else.
void RunThreadStartHooks();

}  // namespace platform
