// The debug-build checks of the thread rules that headers state ("runs on the CApplication
// thread", "on the port's driver thread"): a method that belongs to one thread starts with
// CHECK_ON_THREAD, and a call from any other thread writes the assertion line, naming the method
// and the thread it belongs on, to every sink and to stderr and ends the program, so that a test
// that breaks a rule fails where it breaks it. Release builds (NDEBUG) compile the checks away.
//
// CThreadRole names a thread that is not an object of its own (the application pump, which a test
// may stand in for): one thread at a time holds it, through a CThreadRole::CHold.
//
// Threading: any thread may check and ask; a role is held and let go by the thread that holds it.
#pragma once

#include <atomic>
#include <thread>

class CThreadRole {
public:
    explicit CThreadRole(const char* name) : m_name(name) {}
    CThreadRole(const CThreadRole&) = delete;
    CThreadRole& operator=(const CThreadRole&) = delete;

    const char* GetName() const { return m_name; }
    // True when the calling thread holds the role.
    bool IsCurrentThread() const { return m_holder.load() == std::this_thread::get_id(); }

    // Makes the calling thread the role's thread while it lives. In debug builds a role that
    // another thread holds is a broken rule.
    class CHold {
    public:
        explicit CHold(CThreadRole& role);
        ~CHold();
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

    private:
        CThreadRole& m_role;
        // False when another thread held the role already (release builds go on without it).
        const bool m_bTaken;
    };

private:
    const char* m_name;
    // The holding thread; a default id while none holds it.
    std::atomic<std::thread::id> m_holder{};
};

// Writes the assertion line "Thread rule broken: FUNCTION runs on the "THREAD" thread" to every
// sink and to stderr, then aborts.
[[noreturn]] void ThreadRuleBroken(const char* file, unsigned line, const char* function, const char* thread);

// The first line of a method that runs on one thread only: `thread` is a CThreadRole or a
// CAppThread (anything with IsCurrentThread and GetName).
#ifndef NDEBUG
#define CHECK_ON_THREAD(thread)                                                            \
    do {                                                                                   \
        if (!(thread).IsCurrentThread())                                                   \
            ThreadRuleBroken(__FILE__, __LINE__, __PRETTY_FUNCTION__, (thread).GetName()); \
    } while (0)
#else
#define CHECK_ON_THREAD(thread) \
    do {                        \
    } while (0)
#endif
