// CThreadWrapper, the owner of one operating-system thread held at a start
// gate until resumed, and CAppThread, the base of every worker thread of the
// hub: a name, a run flag, start, stop, an exit code and optional self-deletion.
//
// Threading and lifetime: the object is built, started, stopped and destroyed
// by its owner's thread; Run executes on the object's own thread and reads
// m_bRun on each pass of its loop. Stop may be called from any thread.
// Destroying an object joins its thread:
// - never started: the thread is released from its gate without running Run;
// - started: m_bRun is cleared and the destructor waits until the thread has
//   ended. A derived class whose Run uses its own members must therefore stop
//   its loop (and wake any wait in it) and Join in its own destructor, before
//   those members are gone; CMessagePump does so.
// - destroyed on its own thread (Run deleting its object, or self-deletion
//   after Run): the thread procedure is told the object is gone and the
//   thread ends on its own.
// An object built with auto-delete owns itself once started: only its own
// thread deletes it, after Run has returned.
#pragma once

#include "foundation/RefString.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class CThreadWrapper {
public:
    using Procedure = uint32_t (*)(void* parameter);

    // Creates the thread, held at its start gate until Resume. The stack size
    // is accepted for the callers' sake; threads get the platform's default.
    // A thread that cannot be created leaves a wrapper without a thread.
    CThreadWrapper(Procedure procedure, void* parameter, uint32_t stackSize);
    // Joins the thread (releasing it from the gate first when it was never
    // resumed); on the thread itself it only lets the thread go its own way.
    virtual ~CThreadWrapper();
    CThreadWrapper(const CThreadWrapper&) = delete;
    CThreadWrapper& operator=(const CThreadWrapper&) = delete;

    bool IsCreated() const { return m_thread.joinable(); }
    // Lets the thread run its procedure; only the first call has an effect.
    void Resume();
    // True while the thread exists and waits at its gate: neither resumed nor
    // released by Join.
    bool IsHeldAtGate() const;
    // Waits until the thread has ended; a thread never resumed is released
    // without running the procedure. Does nothing on the thread itself.
    void Join();
    bool IsCurrentThread() const;
    // The procedure's result once the thread has run it to the end; false
    // while it runs, and when it never ran.
    [[nodiscard]] bool GetExitCode(uint32_t& code) const;

private:
    struct Control;

    std::shared_ptr<Control> m_control;
    std::thread m_thread;
};

class CAppThread {
public:
    // The second argument is reserved and ignored. With autoDelete set the
    // thread deletes the object after Run returns.
    CAppThread(uint32_t stackSize, uint32_t reserved, const char* name, uint8_t autoDelete);
    virtual ~CAppThread();
    CAppThread(const CAppThread&) = delete;
    CAppThread& operator=(const CAppThread&) = delete;

    // The thread's body; its result is ignored (the exit code is Stop's).
    virtual uint32_t Run() = 0;

    // Sets m_bRun and lets the thread run; nothing when m_bRun is already set.
    // A thread that has ended cannot be started again.
    void Start();
    // Stores the exit code and clears m_bRun; returns at once.
    void Stop(uint32_t exitCode);
    uint32_t GetExitCode() const { return m_nExitCode.load(); }
    const CRefString& GetName() const { return m_name; }

    // Waits until the thread has ended (see CThreadWrapper::Join).
    void Join();
    // True when called on this object's own thread.
    bool IsCurrentThread() const;
    // The exit code the thread ended with: Stop's code, or 0 when the object
    // was deleted while Run executed. False while the thread runs.
    [[nodiscard]] bool GetThreadExitCode(uint32_t& code) const;

protected:
    // Called by the first Start on the starting thread, just before the
    // thread is let go: the place to prepare what the loop expects.
    virtual void BeforeStart() {}
    // The thread serves a connection from `address` (host order), so that
    // anyone there can start it: its enter and exit lines are said once for
    // the address and then counted, as every line outside input triggers.
    // Called before Start.
    void ServesConnectionFrom(uint32_t address) { m_servedAddress = address; }

    // The loop of a derived class runs while this is non-zero.
    std::atomic<uint8_t> m_bRun{0};

private:
    static uint32_t ThreadProcedure(void* parameter);

    CRefString m_name;
    // Points at the thread procedure's variable holding this object while Run
    // executes; guarded by the process-wide self-slot lock.
    CAppThread** m_ppSelf = nullptr;
    std::unique_ptr<CThreadWrapper> m_pThread;
    std::atomic<uint32_t> m_nExitCode{0};
    const uint8_t m_bAutoDelete;
    // Whom the thread serves, when outside input starts it; else 0.
    uint32_t m_servedAddress = 0;
};
