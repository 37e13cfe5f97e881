// CThreadWrapper and CAppThread: the start gate, the thread procedure with its
// enter and exit lines, self-deletion and the joins that end every thread.
#include "foundation/AppThread.h"

#include "foundation/OutsideInputLine.h"
#include "foundation/Trace.h"
#include "platform/Thread.h"
#include "platform/ThreadStart.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>

TRACE_MODULE_OF(trace_modules::kAppThread);

namespace {

// Guards every CAppThread's self slot and the thread procedure's variable it
// points at. It is process-wide because the procedure still needs it after
// Run may have deleted its object.
std::mutex& SelfSlotLock() {
    static std::mutex lock;
    return lock;
}

// The longest part of a thread's name shown in its enter and exit lines.
constexpr size_t kTracedNameLength = 31;

}  // namespace

// Shared by the wrapper and its thread, so that a thread that outlives its
// wrapper (a self-deleting thread) still has its gate and its result.
struct CThreadWrapper::Control {
    enum class Gate { Held, Released, Cancelled };

    std::mutex mutex;
    std::condition_variable opened;
    Gate gate = Gate::Held;  // guarded by mutex
    bool finished = false;   // guarded by mutex
    uint32_t exitCode = 0;   // guarded by mutex

    // Waits at the gate; true when the thread is to run its procedure.
    bool WaitForRelease() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return gate != Gate::Held; });
        return gate == Gate::Released;
    }

    void Open(Gate how) {
        std::lock_guard lock(mutex);
        if (gate == Gate::Held)
            gate = how;
        opened.notify_all();
    }
};

CThreadWrapper::CThreadWrapper(Procedure procedure, void* parameter, uint32_t /*stackSize*/)
    : m_control(std::make_shared<Control>()) {
    try {
        m_thread = platform::StartThread([control = m_control, procedure, parameter] {
            if (!control->WaitForRelease())
                return;
            const uint32_t code = procedure(parameter);
            std::lock_guard lock(control->mutex);
            control->exitCode = code;
            control->finished = true;
        });
    } catch (const std::system_error&) {
        // No thread: the wrapper stays without one and Resume does nothing.
    }
}

CThreadWrapper::~CThreadWrapper() {
    if (!m_thread.joinable())
        return;
    if (IsCurrentThread()) {
        m_thread.detach();
        return;
    }
    Join();
}

void CThreadWrapper::Resume() {
    if (IsCreated())
        m_control->Open(Control::Gate::Released);
}

bool CThreadWrapper::IsHeldAtGate() const {
    if (!IsCreated())
        return false;
    std::lock_guard lock(m_control->mutex);
    return m_control->gate == Control::Gate::Held;
}

void CThreadWrapper::Join() {
    if (!m_thread.joinable() || IsCurrentThread())
        return;
    m_control->Open(Control::Gate::Cancelled);
    m_thread.join();
}

bool CThreadWrapper::IsCurrentThread() const {
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

bool CThreadWrapper::GetExitCode(uint32_t& code) const {
    std::lock_guard lock(m_control->mutex);
    if (!m_control->finished)
        return false;
    code = m_control->exitCode;
    return true;
}

CAppThread::CAppThread(uint32_t stackSize, uint32_t /*reserved*/, const char* name, uint8_t autoDelete)
    : m_name(name),
      m_pThread(std::make_unique<CThreadWrapper>(&CAppThread::ThreadProcedure, this, stackSize)),
      m_bAutoDelete(autoDelete) {}

CAppThread::~CAppThread() {
    const bool onOwnThread = IsCurrentThread();
    if (!onOwnThread)
        m_bRun = 0;
    {
        // From here on the thread procedure no longer touches this object.
        std::lock_guard lock(SelfSlotLock());
        if (m_ppSelf != nullptr)
            *m_ppSelf = nullptr;
        m_ppSelf = nullptr;
    }
    m_pThread.reset();
}

void CAppThread::Start() {
    if (m_bRun.exchange(1) != 0)
        return;
    if (!m_pThread->IsHeldAtGate())
        return;
    BeforeStart();
    m_pThread->Resume();
}

void CAppThread::Stop(uint32_t exitCode) {
    m_nExitCode = exitCode;
    m_bRun = 0;
}

void CAppThread::Join() { m_pThread->Join(); }

bool CAppThread::IsCurrentThread() const { return m_pThread->IsCurrentThread(); }

bool CAppThread::GetThreadExitCode(uint32_t& code) const { return m_pThread->GetExitCode(code); }

uint32_t CAppThread::ThreadProcedure(void* parameter) {
    if (parameter == nullptr) {
        TRACE_ASSERT(parameter != nullptr);
        return 0;
    }
    CAppThread* self = static_cast<CAppThread*>(parameter);

    char name[kTracedNameLength + 1] = {};
    std::strncpy(name, self->m_name, kTracedNameLength);
    (void)platform::SetCurrentThreadName(name);  // a name the system refuses only shows less in its tools

    // Read before Run, which may delete the object.
    const uint32_t served = self->m_servedAddress;
    if (served != 0)
        TRACE_INFO_FROM(served, "Thread '%s' enter...\n", name);
    else
        TRACE_INFO("Thread '%s' enter...\n", name);
    CAppThread* running = nullptr;
    {
        std::lock_guard lock(SelfSlotLock());
        self->m_ppSelf = &self;
        running = self;
    }
    running->Run();

    uint32_t exitCode = 0;
    bool deleteObject = false;
    {
        std::lock_guard lock(SelfSlotLock());
        if (self != nullptr) {
            self->m_ppSelf = nullptr;
            exitCode = self->m_nExitCode;
            deleteObject = self->m_bAutoDelete != 0;
        }
    }
    if (served != 0)
        TRACE_INFO_FROM(served, "Thread '%s' exit!\n", name);
    else
        TRACE_INFO("Thread '%s' exit!\n", name);
    if (deleteObject)
        delete self;
    return exitCode;
}
