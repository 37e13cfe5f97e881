// CApplication: the "CApplication" pump, its message pools and posting functions, the thread it
// holds for the thread checks, and the call-handling link of the object layer.
#include "calls/Application.h"

#include "calls/HubLineManagerGroup.h"
#include "calls/LineManager.h"
#include "calls/PumpThread.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"

#include <atomic>

TRACE_MODULE_OF(trace_modules::kApplication);

namespace {

constexpr uint32_t kStackSize = 5000;

// The one object between CreateApplication and DestroyApplication, or null. It is atomic because
// GetApplication is read from any thread, including RunOnApplication's waiting callers, which poll
// it to see the application go.
std::atomic<CApplication*> g_application{nullptr};

// The line manager as a message target, looked up at each post, or null while no line manager
// exists; PostLineEvent drops the event on null.
CMsgTarget* LineManagerTarget() {
    CLineManager* lineManager = GetLineManager();
    return lineManager != nullptr ? static_cast<CMsgTarget*>(lineManager) : nullptr;
}

}  // namespace

// The pump is built here but not started, since CreateApplication starts it. ApplicationThread is
// the role the call-handling objects check their callers against.
CApplication::CApplication() : CMessagePump(100, kStackSize, 0, "CApplication") { SetThreadRole(ApplicationThread()); }

// The pump is stopped and waited for before ReturnQueued, so queued messages are handed back only
// once none of them can still be dispatched.
CApplication::~CApplication() {
    StopAndWait();
    ReturnQueued();
}

// Only MSG_APP_EXIT is handled here. Such a message comes from PostExit, which carries the exit
// code in the button message's line, so PostExit(3) ends in Stop(3); other ids return false.
bool CApplication::Dispatch(CAppMsg* message) {
    if (message == nullptr || message->GetId() != MSG_APP_EXIT)
        return false;
    TRACE_INFO("CApplication::ExitMessage!\n");
    const auto* button = static_cast<const CAppButtonMsg*>(message);
    Stop(static_cast<uint32_t>(button->GetLine()));
    return true;
}

void CApplication::PostButton(CMsgTarget* target, int32_t id, int32_t line, int32_t column) {
    CAppButtonMsg* message = m_buttonPool.Get();
    message->SetLineCol(target, id, line, column);
    Post(message);
}

void CApplication::PostValue(CMsgTarget* target, int32_t id, uint32_t value) {
    CAppButtonMsg* message = m_buttonPool.Get();
    message->SetValue1002(target, value);
    // Set comes after SetValue1002, so the id and target it writes are what the message carries,
    // whatever SetValue1002 left in them.
    message->Set(id, target);
    Post(message);
}

void CApplication::LineBtn(CMsgTarget* target, int32_t line, int32_t column) {
    TRACE_INFO("CApp::LineBtn, line=%d, col=%d\n", line, column);
    PostButton(target, MSG_SELECT_LINE_C, line, column);
}

void CApplication::Hold(CMsgTarget* target, int32_t column) {
    TRACE_INFO("CApp::Hold, col=%d\n", column);
    PostButton(target, MSG_HOLD_C, CAppButtonMsg::kNone, column);
}

void CApplication::Drop(CMsgTarget* target, int32_t column) {
    TRACE_INFO("CApp::Drop, col=%d\n", column);
    PostButton(target, MSG_DROP_C, CAppButtonMsg::kNone, column);
}

void CApplication::DialKey(CMsgTarget* target, char key) {
    TRACE_INFO("CApp::DialKey %c\n", key);
    // The key goes through uint8_t so a char above 127 keeps its byte value: where char is signed,
    // -23 is posted as 233, not 4294967273.
    PostValue(target, MSG_DIAL_KEY, static_cast<uint8_t>(key));
}

void CApplication::Handset(CMsgTarget* target, bool up) {
    TRACE_INFO("CApp::Handset %s\n", up ? "up" : "down");
    CAppButtonMsg* message = m_buttonPool.Get();
    message->SetHandset(target, up ? 1 : 0);
    Post(message);
}

void CApplication::Next(CMsgTarget* target) { PostId(target, MSG_NEXT); }

void CApplication::Speaker(CMsgTarget* target) { PostId(target, MSG_SPEAKER); }

void CApplication::BusyAll(CMsgTarget* target) { PostId(target, MSG_BUSY_ALL); }

void CApplication::Record(CMsgTarget* target) { PostId(target, MSG_RECORD); }

void CApplication::DelayDump(CMsgTarget* target, bool down) {
    TRACE_INFO("CApp::Delay Dump %s\n", down ? "True" : "False");
    PostValue(target, MSG_DELAY_DUMP, down ? 1 : 0);
}

void CApplication::Transfer(CMsgTarget* target) { PostId(target, MSG_TRANSFER); }

void CApplication::Mute(CMsgTarget* target) { PostId(target, MSG_MUTE); }

void CApplication::SetMode(CMsgTarget* target, bool on) { PostValue(target, MSG_SET_MODE, on ? 1 : 0); }

// The same message as SetMode with the value inverted: on posts 0 and off posts 1.
void CApplication::SetModeNegated(CMsgTarget* target, bool on) { PostValue(target, MSG_SET_MODE, on ? 0 : 1); }

void CApplication::Reconnect(CMsgTarget* target) { PostId(target, MSG_RECONNECT); }

void CApplication::StudioEvent(CMsgTarget* target, const HStudio& studio) {
    CAppButtonMsg* message = m_buttonPool.Get();
    message->SetStudioEvent(target, studio);
    Post(message);
}

void CApplication::PostText(CMsgTarget* target, int32_t textType, int32_t line, const CRefString& text) {
    CAppButtonMsg* message = m_buttonPool.Get();
    message->SetText(target, MSG_POST_TEXT, static_cast<uint32_t>(textType), text, line);
    Post(message);
}

// RunOnApplication uses this with id 0 and a job as target, so the job's own Dispatch runs the
// work on the pump.
void CApplication::PostId(CMsgTarget* target, int32_t id) {
    CAppButtonMsg* message = m_buttonPool.Get();
    message->SetId(target, id);
    Post(message);
}

// The application is its own target, so the message reaches Dispatch above after everything posted
// before it.
void CApplication::PostExit(int32_t exitCode) { PostButton(this, MSG_APP_EXIT, exitCode, CAppButtonMsg::kNone); }

template <typename Fill>
void CApplication::PostLineEvent(int32_t id, bool managerExpected, Fill fill) {
    CMsgTarget* target = LineManagerTarget();
    if (managerExpected)
        TRACE_ASSERT(target != nullptr);
    // After a failed assertion the event is still dropped rather than posted with no target.
    if (target == nullptr)
        return;
    TRACE_INFO("CApp::PhLineEvent, event=%d\n", id);
    CPhLineEventMsg* message = m_lineEventPool.Get();
    fill(*message, target);
    Post(message);
}

void CApplication::PhLineEvent(const HPhoneLine& line, int32_t id) {
    // The lambdas capture by reference, which holds because fill runs before PostLineEvent
    // returns. Unlike the other overloads, this one drops the event without an assertion when no
    // line manager exists.
    PostLineEvent(id, false,
                  [&](CPhLineEventMsg& message, CMsgTarget* target) { message.SetFromPhoneLine(target, id, line); });
}

void CApplication::PhLineEvent(int32_t value, int32_t id) {
    PostLineEvent(id, true, [&](CPhLineEventMsg& message, CMsgTarget* target) { message.SetEvent(target, id, value); });
}

void CApplication::PhLineEvent(const HPhoneLineBase& line, int32_t id) {
    PostLineEvent(id, true,
                  [&](CPhLineEventMsg& message, CMsgTarget* target) { message.SetLineBase(target, id, line); });
}

void CApplication::PhLineEvent(const HStudioBase& studio, int32_t id) {
    PostLineEvent(id, true,
                  [&](CPhLineEventMsg& message, CMsgTarget* target) { message.SetStudioBase(target, id, studio); });
}

void CApplication::PostStudioLine(CMsgTarget* target, const HPhoneLineBase& line, int32_t id) {
    CStudioLineMsg* message = m_studioLinePool.Get();
    message->SetLine(target, line, id);
    Post(message);
}

void CApplication::PostStudioLine(CMsgTarget* target, const HPhoneLineBase& line, uint32_t value, int32_t id) {
    CStudioLineMsg* message = m_studioLinePool.Get();
    message->SetParams(target, line, value, id);
    Post(message);
}

void CApplication::PostStudioNumber(CMsgTarget* target, const CPhoneNumber& number, int32_t available, int32_t used,
                                    int32_t id) {
    CStudioLineMsg* message = m_studioLinePool.Get();
    // Available and used go through static_cast to uint32_t, so a negative count wraps: -1 becomes
    // 4294967295.
    message->SetNumberParams(target, number, static_cast<uint32_t>(available), static_cast<uint32_t>(used), id);
    Post(message);
}

void CApplication::PostRequest(CMsgTarget* target, const CMessage& request) {
    CRequestMsg* message = m_requestPool.Get();
    message->SetRequest(target, MSG_REMOTE_REQUEST, request);
    Post(message);
}

void CApplication::PostFarRingAnswer(CMsgTarget* target, uint32_t serial, int32_t position) {
    CFarRingAnswerMsg* message = m_farRingAnswerPool.Get();
    message->SetAnswer(target, serial, position);
    Post(message);
}

void CApplication::PostLMBind(CMsgTarget* target, const HNetObj& object, uint8_t flag) {
    CLMBindMsg* message = m_bindPool.Get();
    // Any nonzero flag is a bind: 1 and 2 both give true.
    message->SetBind(target, object, flag != 0);
    Post(message);
}

void CApplication::PostUpdateHost(CMsgTarget* target, uint32_t hostId, const CHostEndpoint& endpoint,
                                  uint32_t version) {
    TRACE_INFO("CApplication::PostUpdateHost: host=%X,ver=%u\n", hostId, version);
    CUpdateHostMsg* message = m_updateHostPool.Get();
    message->SetUpdate(target, hostId, endpoint, version);
    Post(message);
}

bool CApplication::HasLineManager() { return GetLineManager() != nullptr; }

CLineManagerGroup* CApplication::GetLineManagerGroup() { return GetHubLineManagerGroup(); }

void CApplication::BindPhoneLine(const HPhoneLineBase& line) {
    if (CLineManager* lineManager = GetLineManager())
        lineManager->BindPhoneLine(line);
}

void CApplication::UnbindPhoneLine(const HPhoneLineBase& line) {
    if (CLineManager* lineManager = GetLineManager())
        lineManager->UnbindPhoneLine(line);
}

void CApplication::BindStudio(const HStudioBase& studio) {
    if (CLineManager* lineManager = GetLineManager())
        lineManager->BindStudio(studio);
}

void CApplication::UnbindStudio(const HStudioBase& studio) {
    if (CLineManager* lineManager = GetLineManager())
        lineManager->UnbindStudio(studio);
}

void CApplication::PostHostHeardAgain(uint32_t hostId) {
    // The line manager is checked first because the int overload of PhLineEvent asserts when none
    // exists; the host id travels as the event's value.
    if (HasLineManager())
        PhLineEvent(static_cast<int32_t>(hostId), MSG_HOST_HEARD_AGAIN);
}

CApplication* CreateApplication() {
    CApplication* existing = g_application.load();
    if (existing != nullptr)
        return existing;
    // The pump is started before the object is stored in g_application and installed as the link,
    // so callers of GetApplication only see it after Start.
    auto* application = new CApplication();
    application->Start();
    g_application.store(application);
    SetCallHandlingLink(application);
    return application;
}

CThreadRole& ApplicationThread() {
    static CThreadRole role("CApplication");
    return role;
}

CApplication* GetApplication() { return g_application.load(); }

void DestroyApplication() {
    CApplication* application = g_application.load();
    if (application == nullptr)
        return;
    // The link goes first so the object layer stops reaching this object, then the pump stops; the
    // line manager's own threads are ended only after that.
    SetCallHandlingLink(nullptr);
    application->StopAndWait();
    // Everything that posts to the pump from threads of its own stops before the pump goes:
    // the line manager's tick and the workers that ask far studios.
    if (CLineManager* lineManager = GetLineManager()) {
        lineManager->StopScheduler();
        lineManager->StopFarStudioRequests();
    }
    // Once this is null, callers waiting in RunOnApplication see the application gone at their
    // next check and return false, instead of waiting on a job the stopped pump will not dispatch.
    g_application.store(nullptr);
    // Queued messages are handed back only after the posting threads above have stopped, so their
    // last posts are among what returns to the pools.
    application->ReturnQueued();
    delete application;
}
