// CAPCore: the session's log-in, its attachment to a director and its buttons.
#include "directors/ap/APCore.h"

#include "directors/ap/APAppCall.h"
#include "directors/ap/APClientNotify.h"
#include "directors/ap/APPassword.h"
#include "directors/ap/APProtocol.h"
#include "foundation/RecordTag.h"
#include "foundation/TaggedRecord.h"
#include "foundation/Trace.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/interfaces/HStorageManagerBase.h"

#include <strings.h>

#include <utility>

TRACE_MODULE_OF(trace_modules::kApCore);

using namespace ap;

namespace {

// A user record with this field needs a password check at log-in.
const uint32_t kPassTag = MakeTag("PASS");

}  // namespace

// The handle is empty when the directory is not valid, and Connect refuses that with failure 1.
HStorageManagerBase FindStorageManager() {
    CObjDirReadLock directory;
    if (!directory.IsValid())
        return HStorageManagerBase();
    return HStorageManagerBase(directory->FindAnyObject(OT_STORAGE_MANAGER));
}

CAPCore::CAPCore(std::string masterUserPrefix) : m_masterUserPrefix(std::move(masterUserPrefix)) {}

CAPCore::~CAPCore() {
    TRACE_INFO("CAPCore::~CAPCore() Destructor called.\n");
    // An attached session is detached and its device stopped. Otherwise the device is only
    // stopped, so that it writes no more to the notify sink.
    if (m_director.IsValid()) {
        LeaveDirector();
        TRACE_INFO("CAPCore::1 UnregisterObj(m_hDirDev)\n");
    } else if (m_device.IsValid()) {
        m_device.Start(nullptr, 0);
        TRACE_INFO("CAPCore::2 UnregisterObj(m_hDirDev)\n");
    }
    if (!m_device.IsValid())
        return;
    {
        // The write lock is scoped so that it is released before the device handle is released.
        CObjDirWriteLock directory;
        if (directory.IsValid())
            directory->UnregisterObj(HNetObj(m_device));
    }
    m_device.Release();
}

void CAPCore::Setup(CAPClientNotify* notify, int32_t session) {
    m_pNotify = notify;
    m_nSession = session;
    // A device made by an earlier Connect is restarted with the new sink and session. Otherwise
    // Connect starts the device when it makes it.
    if (m_device.IsValid())
        m_device.Start(m_pNotify, m_nSession);
}

void CAPCore::SetResult(int32_t code) {
    m_nResultCode = code;
    // An unknown code gets the empty text, so m_pResultText is never null.
    const char* text = ResultText(code);
    m_pResultText = text != nullptr ? text : "";
}

void CAPCore::RefuseNotLoggedIn(int32_t request) {
    TRACE_INFO("CAPCore::%s: not logged in\n", RequestName(request));
    SetResult(FailureCode(request, 1));
}

bool CAPCore::RefuseLogIn(int32_t failure) {
    SetResult(FailureCode(REQ_CONNECT, failure));
    return false;
}

void CAPCore::RefuseNoSession(int32_t request) {
    TRACE_ERROR("CAPCore::%s: no session left\n", RequestName(request));
    // A failed log-in uses failure 2; every other request uses 1.
    SetResult(FailureCode(request, request == REQ_CONNECT ? 2 : 1));
}

bool CAPCore::IsMasterName(const char* user) const {
    const size_t length = m_masterUserPrefix.size();
    // The prefix match ignores case, so the prefix "admin" matches "Admin2". An empty prefix
    // matches no one, although strncasecmp with length 0 would match every name.
    return !m_masterUserPrefix.empty() && user != nullptr && strncasecmp(user, m_masterUserPrefix.c_str(), length) == 0;
}

void CAPCore::LeaveDirector() {
    if (!m_director.IsValid())
        return;
    // The device is stopped first, so it writes nothing to the console while it is being detached.
    m_device.Start(nullptr, 0);
    const HAppDirBase director = m_director;
    const HDirDeviceBase device{HNetObj(m_device)};
    auto detach = [&director, &device] { director.DetachDirDevice(device); };
    // The result is ignored: the director is unregistered and released even when the detach could
    // not run.
    static_cast<void>(RunNearObject(HNetObj(director), detach));
    {
        CObjDirWriteLock directory;
        if (directory.IsValid())
            directory->UnregisterObj(HNetObj(director));
    }
    // m_director changes only under m_studioLock, as in Attach.
    std::lock_guard<std::mutex> lock(m_studioLock);
    m_director.Release();
}

bool CAPCore::Connect(const char* user, const char* password) {
    TRACE_INFO("CAPCore::Connect: Enter!\n");
    // Every check comes before any change: a refused log-in leaves the session as it was.
    const HStorageManagerBase storage = FindStorageManager();
    // Log-in failure codes: 1 means no storage manager, 2 means an unknown user or a device that
    // could not be made, and 3 means a wrong password.
    if (!storage.IsValid())
        return RefuseLogIn(1);
    CTaggedRecord record;
    if (user == nullptr || !storage.Read(kUsersPath, user, &record))
        return RefuseLogIn(2);
    // A user without a PASS field logs in with any password and is never a master user.
    const bool hasPassword = record.HasField(kPassTag);
    if (hasPassword && !CheckUserPassword(storage, kUsersPath, user, kPassTag, password))
        return RefuseLogIn(3);
    // The device is made at the first log-in and reused by later log-ins of the session.
    if (!m_device.IsValid()) {
        m_device.Create();
        if (!m_device.IsValid())
            return RefuseLogIn(2);
    }
    // A new log-in leaves any director the session was attached to.
    LeaveDirector();
    m_bMasterUser = hasPassword && IsMasterName(user);
    m_device.Start(m_pNotify, m_nSession);
    m_bLoggedIn = true;
    SetResult(SuccessCode(REQ_CONNECT));
    return true;
}

bool CAPCore::AttachToDirector(const char* director) {
    TRACE_INFO("CAPCore::AttachToDirector: Enter!\n");
    return Attach(REQ_ATTACH_TO_DIRECTOR, director);
}

bool CAPCore::AttachAsTalent() {
    TRACE_INFO("CAPCore::AttachAsTalent: Enter!\n");
    return Attach(REQ_ATTACH_AS_TALENT, nullptr);
}

bool CAPCore::Attach(int32_t request, const char* director) {
    // Failure 1 means there is no studio; failure 2 means the studio gave no director.
    if (!m_studio.IsValid()) {
        SetResult(FailureCode(request, 1));
        return false;
    }
    // Leaving first means that a refused attach leaves the session unattached rather than still on
    // its old director.
    LeaveDirector();
    // The device is restarted because LeaveDirector stopped it.
    m_device.Start(m_pNotify, m_nSession);
    const HStudioBase studio = m_studio;
    const HDirDeviceBase device{HNetObj(m_device)};
    const CRefString password = m_showPassword;
    HAppDirBase attached;
    auto attach = [&] {
        // An empty show password is passed as null. A null director comes from AttachAsTalent.
        attached = studio.Attach(true, device, password.IsEmpty() ? nullptr : static_cast<const char*>(password),
                                 director, true);
    };
    // For a local studio the attach runs on the application thread, and for a proxy on this
    // thread. If it could not run, attached stays invalid and failure 2 follows.
    static_cast<void>(RunNearObject(HNetObj(studio), attach));
    if (!attached.IsValid()) {
        SetResult(FailureCode(request, 2));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_studioLock);
        m_director = attached;
    }
    SetResult(SuccessCode(request));
    return true;
}

bool CAPCore::CheckAttached(int32_t request) {
    TRACE_INFO("CAPCore::%s: Enter!\n", RequestName(request));
    // The result reports only whether a director is attached; what a button then does is not
    // reported.
    if (m_director.IsValid()) {
        SetResult(SuccessCode(request));
        return true;
    }
    SetResult(FailureCode(request, 1));
    return false;
}

template <class Button>
bool CAPCore::PostToDirector(int32_t request, Button button) {
    if (!CheckAttached(request))
        return false;
    // Buttons are called on this thread directly, unlike the attach and detach, which go through
    // RunNearObject. The result code is already set before the button runs.
    button(m_director);
    return true;
}

bool CAPCore::PostBusyAllButton() {
    return PostToDirector(REQ_BUSY_ALL_BUTTON, [](const HAppDirBase& director) { director.BusyAllButton(); });
}

bool CAPCore::PostDelayDumpButton(bool down) {
    return PostToDirector(REQ_DELAY_DUMP_BUTTON, [=](const HAppDirBase& director) { director.DelayDumpButton(down); });
}

bool CAPCore::PostDialKey(int32_t key) {
    return PostToDirector(REQ_DIAL_KEY, [=](const HAppDirBase& director) { director.DialKey(DialKeyChar(key)); });
}

bool CAPCore::PostDropButton(int32_t column) {
    return PostToDirector(REQ_DROP_BUTTON, [=](const HAppDirBase& director) { director.DropButton(column); });
}

bool CAPCore::PostHoldButton(int32_t column) {
    return PostToDirector(REQ_HOLD_BUTTON, [=](const HAppDirBase& director) { director.HoldButton(column); });
}

bool CAPCore::PostLineButton(int32_t line, int32_t column) {
    return PostToDirector(REQ_LINE_BUTTON, [=](const HAppDirBase& director) { director.LineButton(line, column); });
}

bool CAPCore::PostMuteButton() {
    return PostToDirector(REQ_MUTE_BUTTON, [](const HAppDirBase& director) { director.MuteButton(); });
}

bool CAPCore::PostNextButton() {
    return PostToDirector(REQ_NEXT_BUTTON, [](const HAppDirBase& director) { director.NextButton(); });
}

bool CAPCore::PostRecordButton() {
    return PostToDirector(REQ_RECORD_BUTTON, [](const HAppDirBase& director) { director.RecordButton(); });
}

bool CAPCore::PostSpeakerButton() {
    return PostToDirector(REQ_SPEAKER_BUTTON, [](const HAppDirBase& director) { director.SpeakerButton(); });
}

bool CAPCore::PostText(int32_t textType, int32_t line, const char* text) {
    // The line and the text type go to the director as given; no range check is made here.
    return PostToDirector(REQ_POST_TEXT, [=](const HAppDirBase& director) { director.Text(textType, line, text); });
}

bool CAPCore::PostTransferButton() {
    return PostToDirector(REQ_TRANSFER_BUTTON, [](const HAppDirBase& director) { director.TransferButton(); });
}

// UpdateAll is posted like a button and needs an attached director in the same way.
bool CAPCore::PostUpdateAll() {
    return PostToDirector(REQ_UPDATE_ALL, [](const HAppDirBase& director) { director.UpdateAll(); });
}
