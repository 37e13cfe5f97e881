// CMessagePump: a thread with a message queue. Any thread posts messages; the
// pump's thread takes them one at a time in posting order, calls each
// target's Dispatch and gives pooled messages back to their pools.
//
// Threading and lifetime: Post may be called from any thread, StopAndWait from
// any thread but the pump's own (there it stops without waiting). Targets run
// on the pump's thread only, one message at a time. The destructor stops the
// pump when it still runs, waits for its thread and then drops what is still
// queued, without dispatching it or returning it to its pool. A derived class
// whose targets, pools or overrides live in its own members calls StopAndWait
// in its own destructor, before those members are gone.
#pragma once

#include "foundation/AppThread.h"
#include "foundation/ManualEvent.h"
#include "foundation/MessageQueue.h"
#include "foundation/MessageTarget.h"
#include "foundation/ThreadCheck.h"

#include <cstdint>

class CMessagePump : public CAppThread {
public:
    // The first and third arguments are reserved (callers pass 100 and 0).
    CMessagePump(uint32_t reserved, uint32_t stackSize, uint32_t reserved2, const char* name);
    ~CMessagePump() override;

    // Queues the message and wakes the pump; always true. A null message only
    // wakes it.
    bool Post(CAppMsg* message);

    // Clears m_bRun with exit code 0, wakes the pump and waits until its loop
    // has ended. Returns at once when the loop never started; also right
    // after Start, the pump ends before StopAndWait returns.
    void StopAndWait();

    // Gives every message still queued back to its owner without dispatching
    // it. For an owner's teardown, once StopAndWait has ended the loop, so
    // that pooled messages are home before their pools go.
    void ReturnQueued();

    // Messages posted and not yet taken.
    uint32_t GetQueuedCount() const { return m_queue.GetCount(); }

    // The thread role (foundation/ThreadCheck.h) the loop holds while it runs, so that the thread
    // checks of the pump's objects know its thread; set before Start. The loop lets it go before
    // StopAndWait returns.
    void SetThreadRole(CThreadRole& role) { m_pThreadRole = &role; }

protected:
    uint32_t Run() final { return Driver(); }
    // The pump loop: while m_bRun is set, take a message, dispatch it to its
    // target (when it has one) and return it to its owner; holds the thread
    // role meanwhile.
    virtual uint32_t Driver();
    // Blocks until the queue holds an entry and returns it (possibly null).
    virtual CAppMsg* WaitForMsg();
    // Arms the exit event before the thread is let go, so that a StopAndWait
    // right after Start waits for the loop instead of returning early.
    void BeforeStart() override;

private:
    void DispatchUntilStopped();

    CMessageQueue m_queue;
    CThreadRole* m_pThreadRole = nullptr;
    // Signalled while the loop is not running: set at construction and when
    // the loop ends, reset by the first Start.
    CManualEvent m_exitEvent{true};
};
