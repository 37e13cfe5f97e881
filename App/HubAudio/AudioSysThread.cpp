// The audio system thread and its wrappers.
#include "HubAudio/AudioSysThread.h"

#include "HubAudio/FarConnects.h"

#include "HubAudio/MvipMgr.h"
#include "HubAudio/RemoteConMan.h"
#include "HubAudio/Route64.h"
#include "foundation/Message.h"
#include "foundation/MessagePool.h"
#include "foundation/Trace.h"
#include "objects/interfaces/AudioSystemLink.h"
#include "platform/Event.h"

#include <atomic>
#include <mutex>

namespace {

constexpr uint32_t kStackSize = 5000;
// The message type of AudioSysCall's requests (not an audio message).
constexpr int32_t kCallType = 14;

// g_lifetime serializes AudioSysStart, AudioSysStop and AudioSysPost. g_thread is atomic so that
// PostToAudio, AudioSysCall and GetAudioSysThread can read it without taking that lock.
std::mutex g_lifetime;
std::atomic<AudioSysThread*> g_thread{nullptr};

// A function run on the audio thread for AudioSysCall; the caller waits for `done`.
class CallMessage final : public CAppMsg, public CMsgTarget {
public:
    explicit CallMessage(const std::function<void()>& function) : CAppMsg(kCallType), m_function(function) {
        // The message is its own target, so the pump hands it back to this Dispatch.
        Set(0, this);
    }

    // Runs on the audio thread. The manual-reset event is set only after the function has
    // returned, which is what Wait blocks on.
    bool Dispatch(CAppMsg*) override {
        m_function();
        m_done.Set();
        return true;
    }

    void Wait() { m_done.Wait(); }

private:
    // Holds only a reference to the caller's function. The caller stays blocked in Wait until
    // Dispatch has run it.
    const std::function<void()>& m_function;
    platform::Event m_done{platform::EventReset::kManual, false};
};

// A function posted for AudioSysPost: its own owner, it is deleted once the pump has run it, or
// once the thread's stop hands it back unrun.
class PostedCall final : public CAppMsg, public CMsgTarget, public CItemOwner {
public:
    explicit PostedCall(std::function<void()> function) : CAppMsg(kCallType), m_function(std::move(function)) {
        Set(0, this);
        // The message owns itself. When it is handed back through Put, whether after running or
        // unrun at stop, it deletes itself.
        Adopt(this);
    }

    bool Dispatch(CAppMsg*) override {
        m_function();
        return true;
    }
    void Put(COwnedItem*) override { delete this; }

private:
    const std::function<void()> m_function;
};

}  // namespace

// Pool of CAudioSysMsg, defined here so the header needs only a forward declaration.
class AudioSysThread::Pool final : public TMessagePool<CAudioSysMsg> {};

AudioSysThread::AudioSysThread()
    : CMessagePump(100, kStackSize, 0, "AudioSysThread"), m_pool(std::make_unique<Pool>()) {}

AudioSysThread::~AudioSysThread() {
    // The pump is stopped before the queue is handed back, so nothing is dispatched while
    // ReturnQueued runs. Queued PostedCalls are deleted unrun through their Put.
    StopAndWait();
    ReturnQueued();
}

void AudioSysThread::PostAudio(int32_t id, uintptr_t a0, uintptr_t a1, std::unique_ptr<CMessage> request) {
    CAudioSysMsg* message = m_pool->Get();
    message->Set(id, this);
    message->m_args[0] = a0;
    message->m_args[1] = a1;
    // The message takes ownership of the request copy. Dispatch resets it once it is handled.
    message->m_pRequest = std::move(request);
    Post(message);
}

// Argument words carry Route64 pointers or host ids cast to uintptr_t. Each manager case checks
// Instance, so while no CAudioManagers is installed those requests are dropped without a trace.
bool AudioSysThread::Dispatch(CAppMsg* message) {
    if (message->GetType() != CAudioSysMsg::kType) {
        TRACE_ERROR("AudioSysThread::Dispatch: Message type %d not recognized!\n", message->GetType());
        return false;
    }
    auto* audio = static_cast<CAudioSysMsg*>(message);
    switch (audio->GetId()) {
    case CAudioSysMsg::kConnect:
        reinterpret_cast<Route64*>(audio->m_args[0])->Connect(reinterpret_cast<Route64*>(audio->m_args[1]));
        return true;
    case CAudioSysMsg::kDisconnect:
        reinterpret_cast<Route64*>(audio->m_args[0])->Disconnect();
        return true;
    case CAudioSysMsg::kConnectRingSound:
        if (MvipMgr* mvip = MvipMgr::Instance())
            mvip->ConnectRingSound(reinterpret_cast<Route64*>(audio->m_args[0]));
        return true;
    case CAudioSysMsg::kFindRingingSource:
        if (MvipMgr* mvip = MvipMgr::Instance())
            mvip->FindRingingSource();
        return true;
    // A dead host is cleared in three steps: first the ring sound, then the remote connection
    // manager's links, then the far ends still being asked again.
    case CAudioSysMsg::kHostDied:
        if (MvipMgr* mvip = MvipMgr::Instance())
            mvip->RipDownRingSound(static_cast<uint32_t>(audio->m_args[0]));
        if (RemoteConMan* manager = RemoteConMan::Instance())
            manager->HostDied(static_cast<uint32_t>(audio->m_args[0]));
        if (CFarConnects* farConnects = CFarConnects::Instance())
            farConnects->ForgetHost(static_cast<uint32_t>(audio->m_args[0]));
        return true;
    case CAudioSysMsg::kRemoteRequest:
        if (RemoteConMan* manager = RemoteConMan::Instance(); manager != nullptr && audio->m_pRequest != nullptr)
            manager->HandleRequestOnAudioThread(*audio->m_pRequest);
        // The copy is reset whether or not a manager took it, so a message returned to the pool
        // never keeps a request alive.
        audio->m_pRequest.reset();
        return true;
    default:
        TRACE_ERROR("AudioSysThread::Dispatch: Message id %d not recognized!\n", audio->GetId());
        audio->m_pRequest.reset();
        return false;
    }
}

void AudioSysStart() {
    std::lock_guard lock(g_lifetime);
    if (g_thread.load() != nullptr)
        return;
    auto* thread = new AudioSysThread();
    thread->Start();
    // The thread is published only after Start, so posters never see a pump that is not running.
    g_thread.store(thread);
    SetAudioHostDiedHandler(&AudioSysHostDied);
}

void AudioSysStop() {
    std::lock_guard lock(g_lifetime);
    // g_thread is cleared first, so from here on posts are traced and dropped. The host-died
    // handler is removed before the thread is deleted.
    AudioSysThread* thread = g_thread.exchange(nullptr);
    if (thread == nullptr)
        return;
    SetAudioHostDiedHandler(nullptr);
    delete thread;
}

AudioSysThread* GetAudioSysThread() { return g_thread.load(); }

namespace {

// Posts to the running audio thread; traced and dropped when there is none.
void PostToAudio(int32_t id, uintptr_t a0, uintptr_t a1 = 0, std::unique_ptr<CMessage> request = nullptr) {
    AudioSysThread* thread = g_thread.load();
    if (thread == nullptr) {
        TRACE_ERROR("AudioSysThread: no audio thread; request %d dropped\n", id);
        return;
    }
    thread->PostAudio(id, a0, a1, std::move(request));
}

}  // namespace

void AudioSysConnect(Route64* a, Route64* b) {
    if (a == nullptr || b == nullptr)
        return;
    PostToAudio(CAudioSysMsg::kConnect, reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

void AudioSysDisconnect(Route64* endpoint) {
    if (endpoint != nullptr)
        PostToAudio(CAudioSysMsg::kDisconnect, reinterpret_cast<uintptr_t>(endpoint));
}

void AudioSysConnectRingSound(Route64* endpoint) {
    if (endpoint != nullptr)
        PostToAudio(CAudioSysMsg::kConnectRingSound, reinterpret_cast<uintptr_t>(endpoint));
}

void AudioSysFindRingingSource() { PostToAudio(CAudioSysMsg::kFindRingingSource, 0); }

void AudioSysHostDied(uint32_t host) { PostToAudio(CAudioSysMsg::kHostDied, host); }

void AudioSysPostRemoteRequest(const CMessage& request) {
    // The request is copied into a heap message owned by the audio message, so the caller's
    // request need not outlive the post.
    auto copy = std::make_unique<CMessage>(16, 16);
    copy->Assign(request);
    PostToAudio(CAudioSysMsg::kRemoteRequest, 0, 0, std::move(copy));
}

bool AudioSysHasLinkToHost(uint32_t host) {
    const RemoteConMan* manager = RemoteConMan::Instance();
    // Runs on the caller's thread; nothing is posted.
    return manager != nullptr && manager->HasLinkToHost(host);
}

void AudioSysCall(const std::function<void()>& function) {
    AudioSysThread* thread = g_thread.load();
    // On the audio thread itself, posting and then waiting would block the very pump that has to
    // run the call, so the function runs inline. It also runs inline when no thread exists.
    if (thread == nullptr || thread->IsCurrentThread()) {
        function();
        return;
    }
    // The message lives on this stack frame. That works only because Wait returns after Dispatch
    // has used it.
    CallMessage call(function);
    thread->Post(&call);
    call.Wait();
}

bool AudioSysPost(std::function<void()> function) {
    // Holding the lock keeps AudioSysStop from deleting the thread between the load and the Post.
    std::lock_guard lock(g_lifetime);
    AudioSysThread* thread = g_thread.load();
    if (thread == nullptr)
        return false;
    thread->Post(new PostedCall(std::move(function)));
    return true;
}
