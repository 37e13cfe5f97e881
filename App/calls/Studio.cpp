// CStudio: its settings and configuration, its directors, its hybrids, and the studio requests
// of other hubs.
#include "calls/Studio.h"

#include "calls/Application.h"
#include "calls/HubLineManagerGroup.h"
#include "calls/LineState.h"
#include "calls/PumpThread.h"
#include "calls/TraceText.h"
#include "foundation/Message.h"
#include "foundation/TaggedRecord.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/directory/IndexedTag.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectRef.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// CStudio keeps kLineCount studio lines, each told its index on construction. The numbers mapped
// to them come from a tagged configuration record. Directors attach through Attach, which checks
// the password and may make a new director through the director factory or add a device to an
// existing one. Detaching the last director unregisters the studio from the directory. Remote
// requests are posted to the application thread. There Dispatch(CAppMsg*) serves them or routes
// the line managers' studio-line events to their handlers. The line manager group is taken on
// construction and released on destruction.
TRACE_MODULE_OF(trace_modules::kStudio);

namespace {

// The position types of a studio configuration record.
enum PositionType : int32_t {
    // The TY values of a record position: 0 skips the position, and 1 or 2 maps its number with or
    // without the right to make the line busy.
    kPositionUnused = 0,
    kPositionCanMakeBusy = 1,
    kPositionCannotMakeBusy = 2,
};

uint32_t PositionTag(const char* prefix, int32_t position) {
    char tag[16];
    // "%2.2d" pads to at least two digits: prefix "TY" with position 3 gives "TY03", and position
    // 12 gives "TY12".
    std::snprintf(tag, sizeof tag, "%s%2.2d", prefix, position);
    return MakeTag(tag);
}

}  // namespace

CStudio::CStudio(const char* name, const char* password)
    : m_name(name != nullptr ? name : ""), m_password(password != nullptr ? password : "") {
    for (int32_t i = 0; i < kLineCount; ++i)
        m_lines[i].SetIndex(i);
    m_pGroup = TakeLineManagerGroup();
}

// The directors are cleared before the line manager group is given back.
CStudio::~CStudio() {
    m_directors.clear();
    ReleaseLineManagerGroup();
}

CStudioLine* CStudio::GetLine(int32_t line) {
    if (line < 0 || line >= kLineCount)
        return nullptr;
    return &m_lines[line];
}

// OKEY and COLS are read only when present, so their earlier values survive a record without them.
bool CStudio::Configure(const CTaggedRecord* record) {
    CHECK_ON_PUMP();
    if (record == nullptr) {
        TRACE_ASSERT(record != nullptr);
        return false;
    }
    if (record->HasTag("OKEY"))
        m_outsideLineKey = static_cast<char>(record->GetIntByTagString("OKEY"));
    if (record->HasTag("COLS"))
        SetColumnCount(record->GetIntByTagString("COLS"));
    int32_t count = record->GetIntByTagString("NLIN");
    // An NLIN above kMostConfiguredLines is asserted and clamped, and a negative NLIN such as -1
    // becomes 0 configured lines.
    if (count > kMostConfiguredLines) {
        TRACE_ASSERT(count <= kMostConfiguredLines);
        count = kMostConfiguredLines;
    }
    m_nConfiguredLines = std::max(count, 0);
    for (int32_t i = 0; i < m_nConfiguredLines; ++i) {
        const int32_t type = record->GetInt(PositionTag("TY", i));
        // Skipping a position leaves its studio line's earlier mapping as it was.
        if (type == kPositionUnused)
            continue;
        if (type != kPositionCanMakeBusy && type != kPositionCannotMakeBusy) {
            TRACE_ASSERT(type == kPositionCanMakeBusy || type == kPositionCannotMakeBusy);
            continue;
        }
        CPhoneNumber number;
        number.AssignPlain(record->GetString(PositionTag("NM", i)));
        // MapNumberToLine checks the index again, so a position outside the studio lines is traced
        // and skipped.
        MapNumberToLine(number, i, type == kPositionCanMakeBusy);
    }
    return true;
}

void CStudio::MapNumberToLine(const CPhoneNumber& number, int32_t line, bool canMakeBusy) {
    CHECK_ON_PUMP();
    const CRefString plain = number.GetPlain();
    const char* busy = canMakeBusy ? "CanMakeBusy" : "CanNotMakeBusy";
    TRACE_INFO("->>-CStudio::MapNumberToLine(phnum=%s, nStudioLine=%d, %s)\n", Text(plain), line, busy);
    CStudioLine* studioLine = GetLine(line);
    if (studioLine == nullptr) {
        TRACE_INFO("-<<-CStudio::MapNumberToLine(phnum=%s, nStudioLine=%d, %s): Invalid line index!\n", Text(plain),
                   line, busy);
        return;
    }
    studioLine->SetMappedNumber(number);
    studioLine->SetCanMakeBusy(canMakeBusy);
}

void CStudio::SetPassword(const char* password) { m_password = password != nullptr ? password : ""; }

// A column outside the list gives null.
CHybrid* CStudio::GetHybrid(int32_t column) const {
    if (column < 0 || column >= static_cast<int32_t>(m_hybrids.size()))
        return nullptr;
    return m_hybrids[column];
}

// Null and duplicate hybrids are ignored, so each hybrid is listed once, in the order it was
// added.
void CStudio::AddHybrid(CHybrid* hybrid) {
    CHECK_ON_PUMP();
    if (hybrid != nullptr && std::find(m_hybrids.begin(), m_hybrids.end(), hybrid) == m_hybrids.end())
        m_hybrids.push_back(hybrid);
}

void CStudio::RemoveHybrid(CHybrid* hybrid) {
    CHECK_ON_PUMP();
    // Every entry equal to the hybrid is removed; removing an absent hybrid changes nothing.
    m_hybrids.erase(std::remove(m_hybrids.begin(), m_hybrids.end(), hybrid), m_hybrids.end());
}

bool CStudio::GetPhoneNumber(int32_t index, CPhoneNumber& number, bool* cannotMakeBusy) {
    // Positions beyond the twelve lines carry no number.
    CStudioLine* line = index < m_nConfiguredLines ? GetLine(index) : nullptr;
    // A negative index passes the configured-lines test but is refused by GetLine.
    if (line == nullptr)
        return false;
    // The number and the busy flag are written even when the mapped number is empty and the result
    // is false.
    number = line->GetMappedNumber();
    if (cannotMakeBusy != nullptr)
        *cannotMakeBusy = !line->CanMakeBusy();
    return !number.IsEmpty();
}

CRefString CStudio::GetDirectorName(int32_t index) {
    if (index < 0 || index >= GetDirectorCount())
        return CRefString();
    return m_directors[index]->GetName();
}

bool CStudio::DirectorHasDevice(int32_t index) {
    // True when the director has a device, that is, when it is not free.
    return index >= 0 && index < GetDirectorCount() && !m_directors[index]->IsFree();
}

bool CStudio::IsDirectorProducer(int32_t index) {
    return index >= 0 && index < GetDirectorCount() && !m_directors[index]->IsTalent();
}

bool CStudio::ChangeShow(const char*, const char*) {
    CHECK_ON_PUMP();
    TRACE_ERROR("Not implemented on hub side yet!\n");
    return false;
}

// An empty studio password accepts any password, even null; otherwise a null password fails.
bool CStudio::CheckPassword(const char* password) {
    if (m_password.IsEmpty())
        return true;
    if (password == nullptr)
        return false;
    return m_password == password;
}

// Returns the first director with that name, or an empty handle.
HCallDirector CStudio::FindDirectorByName(const char* name) const {
    if (name == nullptr)
        return HCallDirector();
    for (const HCallDirector& director : m_directors) {
        if (director->GetName() == name)
            return director;
    }
    return HCallDirector();
}

HAppDirBase CStudio::Attach(bool talent, HDirDeviceBase device, const char* password, const char* directorName,
                            bool ap) {
    CHECK_ON_PUMP();
    TRACE_ASSERT(device.IsValid());
    if (!CheckPassword(password)) {
        TRACE_INFO("CStudio::Attach: Wrong password!\n");
        return HAppDirBase();
    }
    DirectorFactory factory = GetDirectorFactory();
    const bool named = directorName != nullptr && directorName[0] != '\0';
    // The buddy path adds the device to an existing director of that name. It needs no factory,
    // and it fails when no such director exists or that director refuses the device.
    if (named && ap) {
        const HCallDirector buddy = FindDirectorByName(directorName);
        if (!buddy.IsValid() || !buddy->AttachDirDevice(device))
            return HAppDirBase();
        TRACE_INFO("INFO: CStudio[%s]::Attach() Attached DirDev as buddy to AppDir %s\n", Text(m_name), directorName);
        return HAppDirBase(buddy);
    }
    if (factory == nullptr) {
        TRACE_ERROR("CStudio[%s]::Attach: No director can be made!\n", Text(m_name));
        return HAppDirBase();
    }
    // The previous director is looked up before the new one is added, so the lookup cannot find
    // the new director.
    const HCallDirector previous = named ? FindDirectorByName(directorName) : HCallDirector();
    const HCallDirector director = factory(*this, device, directorName, talent, m_bThreeColumns);
    if (!director.IsValid())
        return HAppDirBase();
    m_directors.push_back(director);
    const CRefString name = director->GetName();
    if (!named)
        TRACE_INFO("INFO:CStudio[%s]::Attach() Created stand alone AppDir %s\n", Text(m_name), Text(name));
    else
        TRACE_INFO("INFO: CStudio[%s]::Attach() Created new Appdir %s\n", Text(m_name), Text(name));
    // The new director is already listed when the previous one drops the device, so the device has
    // a director throughout.
    if (previous.IsValid()) {
        TRACE_INFO("INFO: CStudio[%s]::Attach() Detaching previous AppDir '%s'\n", Text(m_name), directorName);
        previous->DetachDirDevice(device);
    }
    return HAppDirBase(director);
}

void CStudio::Detach(const HCallDirector& director) {
    CHECK_ON_PUMP();
    const CRefString name = director.IsValid() ? director->GetName() : CRefString();
    TRACE_INFO("INFO: CStudio[%s]::Detach() Detaching AppDir %s\n", Text(m_name), Text(name));
    // Every entry equal to the handle is removed; a director that is not listed changes nothing,
    // but the empty-list check below still runs.
    m_directors.erase(std::remove(m_directors.begin(), m_directors.end(), director), m_directors.end());
    if (!m_directors.empty())
        return;
    TRACE_INFO("CStudio[%s]::Detach: Delete studio!!!\n", Text(m_name));
    // The directory's reference may be the last: this studio is kept alive until the call ends.
    const HNetObj self(static_cast<CNetObj*>(this));
    CObjDirWriteLock directory;
    if (directory.IsValid())
        directory->UnregisterObj(self);
}

// Each output pointer is optional; the result is false only when the line index is out of range.
// The state reported depends on which director asks.
bool CStudio::GetLineStatus(const HCallDirector& director, int32_t line, uint16_t* state, uint32_t* seconds,
                            int32_t* column) {
    CHECK_ON_PUMP();
    CStudioLine* studioLine = GetLine(line);
    if (studioLine == nullptr)
        return false;
    if (state != nullptr)
        *state = studioLine->GetLineState(director);
    if (seconds != nullptr)
        *seconds = studioLine->GetSecondsInState();
    if (column != nullptr)
        *column = studioLine->GetColumn();
    return true;
}

CRefString CStudio::GetLineCallerId(int32_t line) {
    CHECK_ON_PUMP();
    CStudioLine* studioLine = GetLine(line);
    // A line not in use gives an empty caller id without asking the line.
    return studioLine != nullptr && studioLine->IsInUse() ? studioLine->UpdateCallerId() : CRefString();
}

CPhoneNumber CStudio::GetLineCalledNumber(int32_t line) {
    CHECK_ON_PUMP();
    CStudioLine* studioLine = GetLine(line);
    return studioLine != nullptr && studioLine->IsInUse() ? studioLine->UpdateCalledNumber() : CPhoneNumber();
}

void CStudio::Dispatch(CMessage& request) {
    CApplication* application = GetApplication();
    if (application == nullptr) {
        TRACE_ERROR("CStudio::Dispatch: No application! Request %u dropped.\n", request.GetId());
        return;
    }
    application->PostRequest(static_cast<CMsgTarget*>(this), request);
}

// Remote requests go to ServeProxyRequestOnPump. Any other message must be a studio-line message,
// whose id picks the handler below.
bool CStudio::Dispatch(CAppMsg* message) {
    CHECK_ON_PUMP();
    if (message == nullptr)
        return false;
    if (message->GetType() == kRequestMsgType && message->GetId() == MSG_REMOTE_REQUEST) {
        ServeProxyRequestOnPump(static_cast<CRequestMsg*>(message)->GetRequest());
        return true;
    }
    if (message->GetType() != kStudioLineMsgType) {
        TRACE_ERROR("Studio::Dispatch: ERROR: Unknown message id %d!\n", message->GetId());
        return false;
    }
    const auto* event = static_cast<const CStudioLineMsg*>(message);
    switch (message->GetId()) {
    case MSG_DROP_LINE:
        DoLMDropLine(event->GetLine());
        return true;
    case MSG_CONNECT_LINE:
        ConnectLine(event->GetLine());
        return true;
    case MSG_AUDIO_READY:
        AudioReady(event->GetLine());
        return true;
    case MSG_AUDIO_CLEAR:
        DoLMAudioClear(event->GetLine());
        return true;
    // The first two values are narrowed to int32_t for the available-line handler.
    case MSG_AVAILABLE_LINES:
        NotifyAvailableLineChange(event->GetNumber(), static_cast<int32_t>(event->GetValue1()),
                                  static_cast<int32_t>(event->GetValue2()));
        return true;
    case MSG_LINE_STATE:
        // The state arrives in the third value and is narrowed to 16 bits.
        UpdateLineStateByPhoneLine(event->GetLine(), static_cast<uint16_t>(event->GetValue3()));
        return true;
    default:
        TRACE_ERROR("Studio::Dispatch: ERROR: Unknown message id %d!\n", message->GetId());
        return false;
    }
}
