// CLineManager: construction, the single instance, and the dispatch of posted events, scheduler
// ticks and remote requests.
#include "calls/LineManager.h"

#include "calls/Application.h"
#include "calls/FarLineStates.h"
#include "calls/FarStudioRequests.h"
#include "calls/HubLineManagerGroup.h"
#include "foundation/Message.h"
#include "foundation/Scheduler.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"

TRACE_MODULE_OF(trace_modules::kLineManager);

namespace {

// Holds the one line manager: CreateLineManager stores it, GetLineManager reads it, and
// DestroyLineManager takes it out with an exchange, so only one caller ever gets the pointer to
// release.
std::atomic<CLineManager*> g_lineManager{nullptr};

// Every phone line the directory knows, this hub's and the proxies of the others'.
std::vector<HPhoneLineBase> RegisteredPhoneLines() {
    std::vector<HPhoneLineBase> lines;
    // The read lock stays held for the whole walk over hosts and their phone-line objects. If it
    // cannot be taken, an empty list comes back and the constructor binds nothing.
    CObjDirReadLock directory;
    TRACE_ASSERT(directory.IsValid());
    if (!directory.IsValid())
        return lines;
    CObjDirEnum hosts = directory->EnumHosts();
    for (uint32_t hostId = 0; hosts.Next(hostId);) {
        CObjDirIterator iterator = directory->EnumObjects(hostId, OT_PHONE_LINE);
        for (HNetObj line; iterator.Next(line);)
            lines.emplace_back(line);
    }
    return lines;
}

// The factory of m_insideLinePool: each object the pool makes is a new CPhoneLine built with true.
CPhoneLine* CreateInsideLine() { return new CPhoneLine(true); }

}  // namespace

// The old reservation is cleared before the new one is set. So passing the line already held
// clears it and then reserves it again, leaving it reserved. Passing an invalid handle only
// clears.
void CNumberEntry::SetHotlineLine(const HPhoneLineBase& line) {
    if (m_hotlineLine.IsValid())
        m_hotlineLine.SetHotlineReserved(false);
    m_hotlineLine = line;
    if (m_hotlineLine.IsValid())
        m_hotlineLine.SetHotlineReserved(true);
}

CLineManager::CLineManager()
    : m_insideLinePool(&CreateInsideLine),
      m_pFarStudios(std::make_unique<CFarStudioRequests>(static_cast<CMsgTarget*>(this))),
      m_pFarStudioBinds(std::make_unique<CFarStudioBinds>()),
      m_pFarLineStates(std::make_unique<CFarLineStates>([this] { PostEvent(MSG_FAR_LINE_STATES, 0); })) {
    TRACE_INFO("CLineManager: Constructor!\n");
    // The lines are collected under the read lock and bound after it.
    for (const HPhoneLineBase& line : RegisteredPhoneLines())
        DoBindPhoneLine(line);
    // The scheduler is made only after the directory's lines are bound, so no tick can post a pool
    // update before they are counted. Each tick arrives in Dispatch(CAppMsg*) as a type-0
    // MSG_POOL_UPDATE.
    m_pScheduler = std::make_unique<CScheduler>(static_cast<CMsgTarget*>(this), MSG_POOL_UPDATE, kPoolUpdatePeriodMs);
    m_pScheduler->Start();
}

// Posted rather than called, so the update runs after every bind event already queued on the pump.
void CLineManager::RequestPoolUpdate() { PostEvent(MSG_POOL_UPDATE, 0); }

void CLineManager::StopScheduler() {
    if (m_pScheduler)
        m_pScheduler->Shutdown();
}

// Relies on the three objects made in the constructor, which nothing shown ever resets.
void CLineManager::StopFarStudioRequests() {
    m_pFarStudios->Stop();
    m_pFarStudioBinds->Stop();
    m_pFarLineStates->Stop();
}

size_t CLineManager::GetFarStudiosAwaitingNumbers() const { return m_pFarStudioBinds->GetWaitingCount(); }

CLineManager::~CLineManager() {
    // Members are destroyed in reverse order of declaration, and m_pScheduler is declared before
    // the far-request objects. Resetting it here makes the ticking thread go before those objects,
    // not after.
    m_pScheduler.reset();
    TRACE_INFO("CLineManager: Destructor!\n");
}

TempBusyCounters& CLineManager::GetTempBusyCounters() {
    // A function-local static, so one set of counters serves every line manager and outlives
    // DestroyLineManager. It is initialised once, on the first call.
    static TempBusyCounters counters;
    return counters;
}

void CLineManager::Dispatch(CMessage& request) {
    // Request 1000 (number paging) is answered right here on the service thread. Every other
    // request is handed to the application, which posts it back as MSG_REMOTE_REQUEST to
    // Dispatch(CAppMsg*) and so to Dispatch2.
    if (request.GetId() == 1000) {
        ProxyGetPhoneNumbers(request);
        return;
    }
    CApplication* application = GetApplication();
    if (application == nullptr) {
        TRACE_ERROR("CLineManager::Dispatch: No application! Request %u dropped.\n", request.GetId());
        return;
    }
    application->PostRequest(static_cast<CMsgTarget*>(this), request);
}

// Returns false for null and for unknown message types. A tick reposted through PostEvent comes
// back as a phone-line event and reaches PoolUpdate through DispatchUpdateEvent.
bool CLineManager::Dispatch(CAppMsg* message) {
    if (message == nullptr)
        return false;
    // The scheduler's tick arrives on its own thread: the update itself runs on the pump.
    if (message->GetType() == 0 && message->GetId() == MSG_POOL_UPDATE) {
        PostEvent(MSG_POOL_UPDATE, 0);
        return true;
    }
    if (message->GetType() == kRequestMsgType && message->GetId() == MSG_REMOTE_REQUEST) {
        Dispatch2(static_cast<CRequestMsg*>(message)->GetRequest());
        return true;
    }
    if (message->GetType() == kFarRingAnswerMsgType) {
        const auto* answer = static_cast<const CFarRingAnswerMsg*>(message);
        FarRingAnswered(answer->GetSerial(), answer->GetPosition());
        return true;
    }
    if (message->GetType() != kPhLineEventMsgType) {
        TRACE_ERROR("LM::Dispatch: ERROR: Unknown message id %d!\n", message->GetId());
        return false;
    }
    return DispatchLineEvent(*static_cast<const CPhLineEventMsg*>(message));
}

bool CLineManager::DispatchLineEvent(const CPhLineEventMsg& event) {
    // The three switches are tried in turn and the first that knows the id handles it. An id none
    // of them knows is traced and answered false.
    if (DispatchCallEvent(event) || DispatchBindEvent(event) || DispatchUpdateEvent(event))
        return true;
    TRACE_ERROR("LM::Dispatch: ERROR: Unknown message id %d!\n", event.GetId());
    return false;
}

bool CLineManager::DispatchCallEvent(const CPhLineEventMsg& event) {
    const HPhoneLine line(event.GetLine());
    switch (event.GetId()) {
    case MSG_RING_LINE:
        RingLine(line);
        return true;
    case MSG_DROP_LINE:
        DropIdleLine(line);
        return true;
    case MSG_CONNECT_LINE:
        ConnectLine(line);
        return true;
    case MSG_AUDIO_READY:
        AudioReady(line);
        return true;
    case MSG_AUDIO_CLEAR:
        AudioClear(line);
        return true;
    default:
        return false;
    }
}

void CLineManager::DropIdleLine(const HPhoneLine& line) {
    // An invalid handle is not checked for use and still goes to DropLine.
    if (line.IsValid() && PhoneLineOf(line)->InUse()) {
        TRACE_INFO("MSG_DROP_LINE ignored: line is not still idle, must be already in use.\n");
        return;
    }
    DropLine(line);
}

bool CLineManager::DispatchBindEvent(const CPhLineEventMsg& event) {
    switch (event.GetId()) {
    case MSG_BIND_PHONE_LINE:
        DoBindPhoneLine(event.GetLine());
        return true;
    case MSG_BIND_GROUP:
        BindGroup();
        return true;
    case MSG_BIND_STUDIO:
        DoBindStudio(event.GetStudio());
        return true;
    case MSG_UNBIND_PHONE_LINE:
        DoUnbindPhoneLine(event.GetLine());
        return true;
    case MSG_UNBIND_GROUP:
        UnbindGroup();
        return true;
    case MSG_UNBIND_STUDIO:
        // A far studio goes when its hub does: what waits to be sent to it goes too.
        if (IsFarStudio(event.GetStudio()))
            m_pFarStudios->Forget(HStudioProxy(event.GetStudio()));
        DoUnbindStudio(event.GetStudio());
        return true;
    default:
        return false;
    }
}

bool CLineManager::DispatchUpdateEvent(const CPhLineEventMsg& event) {
    switch (event.GetId()) {
    case MSG_POOL_UPDATE:
        PoolUpdate();
        return true;
    case MSG_FAR_STUDIO_NUMBERS:
        FarStudioNumbersCame(event.GetStudio());
        return true;
    case MSG_FAR_LINE_STATES:
        FarLineStatesCame();
        return true;
    case MSG_HOST_HEARD_AGAIN:
        // For this event the host id travels in the event's value.
        TellFarStudiosAgain(static_cast<uint32_t>(event.GetEvent()));
        return true;
    default:
        return false;
    }
}

// PhLineEvent takes the value first and the id second. With no application the event is silently
// lost.
void CLineManager::PostEvent(int32_t id, int32_t value) {
    if (CApplication* application = GetApplication())
        application->PhLineEvent(value, id);
}

void CLineManager::Bind(CLineManagerGroup*) { RequestGroupBind(); }

void CLineManager::RequestGroupBind() {
    // Without the application nothing can be posted, and nothing is marked as posted.
    if (GetApplication() == nullptr || m_bGroupBindPosted.exchange(true))
        return;
    PostEvent(MSG_BIND_GROUP, 0);
}

// Unlike binds, unbinds are not merged: each call posts its own event.
void CLineManager::Unbind(CLineManagerGroup*) { PostEvent(MSG_UNBIND_GROUP, 0); }

void CLineManager::BindStudio(HStudioBase studio) {
    if (CApplication* application = GetApplication())
        application->PhLineEvent(studio, MSG_BIND_STUDIO);
}

void CLineManager::UnbindStudio(HStudioBase studio) {
    if (CApplication* application = GetApplication())
        application->PhLineEvent(studio, MSG_UNBIND_STUDIO);
}

void CLineManager::BindPhoneLine(const HPhoneLineBase& line) {
    if (CApplication* application = GetApplication())
        application->PhLineEvent(line, MSG_BIND_PHONE_LINE);
}

void CLineManager::UnbindPhoneLine(const HPhoneLineBase& line) {
    if (CApplication* application = GetApplication())
        application->PhLineEvent(line, MSG_UNBIND_PHONE_LINE);
}

CNumberEntry& CLineManager::GetEntry(const CPhoneNumber& number) {
    // operator[] inserts an empty pointer for a new number, which is filled at once. So every
    // entry in the map is non-null, and each number gets at most one entry.
    std::unique_ptr<CNumberEntry>& entry = m_entries[number];
    if (!entry)
        entry = std::make_unique<CNumberEntry>();
    return *entry;
}

// Never creates an entry, unlike GetEntry, so it is usable from const code.
const CNumberEntry* CLineManager::FindEntry(const CPhoneNumber& number) const {
    const auto found = m_entries.find(number);
    return found != m_entries.end() ? found->second.get() : nullptr;
}

CLineManager* CreateLineManager() {
    // Returns the stored instance whenever one exists, so later calls never build a second.
    CLineManager* existing = g_lineManager.load();
    if (existing != nullptr)
        return existing;
    auto* lineManager = new CLineManager();
    g_lineManager.store(lineManager);
    return lineManager;
}

CLineManager* GetLineManager() { return g_lineManager.load(); }

void DestroyLineManager() {
    // The pointer is cleared first, so GetLineManager returns null from here on, and a second call
    // finds null and does nothing.
    CLineManager* lineManager = g_lineManager.exchange(nullptr);
    if (lineManager == nullptr)
        return;
    // Handles elsewhere (the group, a message not yet returned) may keep the object a while;
    // its scheduler stops now all the same.
    lineManager->StopScheduler();
    // Drops only this reference; the object itself goes once the other holders let go.
    lineManager->Release();
}
