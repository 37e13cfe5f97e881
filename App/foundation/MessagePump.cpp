// CMessagePump: the pump loop, posting, and stopping with a wait.
#include "foundation/MessagePump.h"

#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kMessagePump);

CMessagePump::CMessagePump(uint32_t /*reserved*/, uint32_t stackSize, uint32_t reserved2, const char* name)
    : CAppThread(stackSize, reserved2, name, 0) {}

CMessagePump::~CMessagePump() {
    StopAndWait();
    Join();
}

bool CMessagePump::Post(CAppMsg* message) {
    m_queue.Push(message);
    return true;
}

void CMessagePump::StopAndWait() {
    Stop(0);
    Post(nullptr);
    if (IsCurrentThread())
        return;
    m_exitEvent.Wait();
}

void CMessagePump::BeforeStart() { m_exitEvent.Reset(); }

uint32_t CMessagePump::Driver() {
    if (m_pThreadRole != nullptr) {
        const CThreadRole::CHold role(*m_pThreadRole);
        DispatchUntilStopped();
    } else {
        DispatchUntilStopped();
    }
    m_exitEvent.Set();
    TRACE_INFO("CMessagePump::Driver: m_bRun is false! Exiting Thread!\n");
    return 0;
}

void CMessagePump::DispatchUntilStopped() {
    // m_bRun was set and the exit event reset by Start, before this thread was
    // let go; setting them here again would undo a Stop that came first.
    while (m_bRun != 0) {
        CAppMsg* message = WaitForMsg();
        if (message == nullptr)
            continue;
        // The owner is read first: a message without one belongs to its
        // handler, which may free it in Dispatch, so it is not touched after.
        CItemOwner* owner = message->GetOwner();
        if (CMsgTarget* target = message->GetTarget())
            target->Dispatch(message);
        if (owner != nullptr)
            owner->Put(message);
    }
}

void CMessagePump::ReturnQueued() {
    CAppMsg* message = nullptr;
    while (m_queue.TryPop(message)) {
        if (message != nullptr)
            message->ReleaseToOwner();
    }
}

CAppMsg* CMessagePump::WaitForMsg() {
    CAppMsg* message = nullptr;
    m_queue.Pop(message);
    return message;
}
