// CAPCore: the show and hub lists, connecting to a show, and the directors of its studio.
#include "directors/ap/APCore.h"

#include "directors/ap/APAppCall.h"
#include "directors/ap/APClientNotify.h"
#include "directors/ap/APKnownHubs.h"
#include "directors/ap/APProtocol.h"
#include "foundation/RecordTag.h"
#include "foundation/TaggedRecord.h"
#include "foundation/Trace.h"
#include "objects/interfaces/HStorageManagerBase.h"
#include "objects/interfaces/StorageRecordHolder.h"

#include <algorithm>
#include <string>
#include <vector>

TRACE_MODULE_OF(trace_modules::kApCore);

using namespace ap;

namespace {

// This field of a show definition holds the show's password. EnumerateShows treats a field length
// above 1 as "has a password", and ChangeShow reads it for master users.
const uint32_t kPassTag = MakeTag("PASS");

// One studio on one hub, copied out so that the callbacks can run without asking the studio again.
struct SRunningShow {
    std::string name;
    std::string host;
    bool hasPassword = false;
};

const char* TextOf(const CRefString& text) { return static_cast<const char*>(text); }

// The record names under the path, without duplicates, in the storage manager's order.
std::vector<std::string> StoredNames(const HStorageManagerBase& storage, const char* path) {
    std::vector<std::string> names;
    const CStorageRecordHolder holder = storage.EnumNestedNames(path);
    const uint32_t count = holder.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = holder.GetName(static_cast<int32_t>(i));
        if (name != nullptr && std::find(names.begin(), names.end(), name) == names.end())
            names.emplace_back(name);
    }
    return names;
}

// The texts of a list record's fields "0000", "0001", ... up to its field count, skipping the
// missing ones.
std::vector<std::string> NumberedFields(const CTaggedRecord& record) {
    std::vector<std::string> values;
    const size_t count = record.GetFieldCount();
    // The loop only visits indices below the record's field count, capped at 9999 because the tag
    // has four digits. Take a record holding "0000" and "0002" with a count of 2: it yields only
    // the text of "0000".
    for (size_t i = 0; i < count && i <= 9999; ++i) {
        const uint32_t tag = MakeDecimalTag("", static_cast<uint32_t>(i));
        if (!record.HasField(tag))
            continue;
        const char* value = record.GetString(tag);
        values.emplace_back(value != nullptr ? value : "");
    }
    return values;
}

// There is one entry per studio, in hub order and then studio order. A show running on two hubs
// therefore appears twice.
std::vector<SRunningShow> CollectRunningShows() {
    std::vector<SRunningShow> shows;
    for (const SKnownHub& hub : CollectKnownHubs()) {
        for (const HStudioBase& studio : hub.studios) {
            SRunningShow show;
            show.name = TextOf(studio.GetName());
            show.host = TextOf(hub.name);
            show.hasPassword = studio.HasPassword();
            shows.push_back(std::move(show));
        }
    }
    return shows;
}

}  // namespace

bool CAPCore::EnumerateShows() {
    TRACE_INFO("CAPCore::EnumerateShows: Enter!\n");
    const HStorageManagerBase storage = FindStorageManager();
    if (!storage.IsValid()) {
        SetResult(FailureCode(REQ_ENUMERATE_SHOWS, 1));
        return false;
    }
    std::vector<std::string> defined = StoredNames(storage, kShowDefinitionsPath);
    const std::vector<SRunningShow> running = CollectRunningShows();
    // Defined shows that are also running are dropped, so each such show is sent once, as running.
    // For example, defined {A, B} and running {B on H1} give a total of 2: B is sent running with
    // last=false, then A is sent defined with last=true.
    for (const SRunningShow& show : running)
        defined.erase(std::remove(defined.begin(), defined.end(), show.name), defined.end());
    const size_t total = running.size() + defined.size();
    size_t sent = 0;
    for (const SRunningShow& show : running) {
        ++sent;
        m_pNotify->EnumerateShowsCallback(show.name.c_str(), show.hasPassword, true, show.host.c_str(), sent == total);
    }
    for (const std::string& name : defined) {
        CTaggedRecord record;
        const bool read = storage.Read(kShowDefinitionsPath, name.c_str(), &record);
        // A definition that cannot be read is reported as having no password.
        const bool hasPassword = read && record.GetFieldLength(kPassTag) > 1;
        ++sent;
        m_pNotify->EnumerateShowsCallback(name.c_str(), hasPassword, false, "", sent == total);
    }
    // An empty list still sends one empty item marked last, so the console always receives an item
    // that closes the list.
    if (total == 0)
        m_pNotify->EnumerateShowsCallback("", false, false, "", true);
    SetResult(SuccessCode(REQ_ENUMERATE_SHOWS));
    return true;
}

bool CAPCore::EnumerateHostsForShow(const char* show) {
    TRACE_INFO("CAPCore::EnumerateHostsForShow: Enter!\n");
    const HStorageManagerBase storage = FindStorageManager();
    if (!storage.IsValid()) {
        SetResult(FailureCode(REQ_ENUMERATE_HOSTS_FOR_SHOW, 1));
        return false;
    }
    const std::vector<SKnownHub> hubs = CollectKnownHubs();
    std::vector<std::string> listed;
    CTaggedRecord record;
    // A null show, or one with no stored hub list, gets every known hub.
    if (show == nullptr || !storage.Read(kShowHostsPath, show, &record)) {
        for (const SKnownHub& hub : hubs)
            listed.emplace_back(TextOf(hub.name));
    } else {
        // The stored list's order is kept, and a hub named twice is sent twice. Names of hubs not
        // currently known are dropped. If none remain, one empty name is sent to close the list.
        for (const std::string& wanted : NumberedFields(record)) {
            for (const SKnownHub& hub : hubs) {
                if (hub.name == wanted.c_str())
                    listed.emplace_back(TextOf(hub.name));
            }
        }
        if (listed.empty())
            listed.emplace_back("");
    }
    for (size_t i = 0; i < listed.size(); ++i)
        m_pNotify->EnumerateHostsCallback(listed[i].c_str(), i + 1 == listed.size());
    SetResult(SuccessCode(REQ_ENUMERATE_HOSTS_FOR_SHOW));
    return true;
}

bool CAPCore::EnumerateShowsForHost(const char* host) {
    TRACE_INFO("CAPCore::EnumerateShowsForHost: Enter!\n");
    const HStorageManagerBase storage = FindStorageManager();
    if (!storage.IsValid()) {
        SetResult(FailureCode(REQ_ENUMERATE_SHOWS_FOR_HOST, 1));
        return false;
    }
    std::vector<std::string> shows;
    CTaggedRecord record;
    // A null host, or one with no stored show list, falls back to every defined show.
    if (host == nullptr || !storage.Read(kHostShowsPath, host, &record))
        shows = StoredNames(storage, kShowDefinitionsPath);
    else
        shows = NumberedFields(record);
    if (shows.empty())
        shows.emplace_back("");
    for (size_t i = 0; i < shows.size(); ++i)
        m_pNotify->EnumerateShowsForHostCallback(shows[i].c_str(), i + 1 == shows.size());
    SetResult(SuccessCode(REQ_ENUMERATE_SHOWS_FOR_HOST));
    return true;
}

bool CAPCore::ConnectToShow(const char* show, const char* password, const char* host) {
    TRACE_INFO("CAPCore::ConnectToShow: Enter!\n");
    HStudioBase found;
    for (const SKnownHub& hub : CollectKnownHubs()) {
        // Once a studio is found, the remaining hubs are skipped, so the first studio named show
        // on the hub named host wins.
        if (found.IsValid() || host == nullptr || !(hub.name == host))
            continue;
        for (const HStudioBase& studio : hub.studios) {
            if (show != nullptr && studio.GetName() == show) {
                found = studio;
                break;
            }
        }
    }
    if (!found.IsValid()) {
        SetResult(FailureCode(REQ_CONNECT_TO_SHOW, 1));
        return false;
    }
    // A master user skips the password check. A check that cannot be run on the studio's side
    // counts as a refusal, which is failure 2.
    bool accepted = m_bMasterUser;
    if (!accepted && !RunNearObject(HNetObj(found), [&] { accepted = found.CheckPassword(password); }))
        accepted = false;
    if (!accepted) {
        SetResult(FailureCode(REQ_CONNECT_TO_SHOW, 2));
        return false;
    }
    // This runs while m_studio still names the previous studio. A refused connect returns before
    // this point and so leaves the old studio and director untouched.
    LeaveDirector();
    // The device speaks to the console again, for the news of the show itself.
    m_device.Start(m_pNotify, m_nSession);
    {
        // NotifyHostDied reads both fields from another thread, so they change together under the
        // lock.
        std::lock_guard<std::mutex> lock(m_studioLock);
        m_studio = found;
        // show is non-null here, because a studio is only found when show is not null.
        m_studioName = show;
    }
    m_showPassword = password;
    // The success is recorded before the show information is sent, so the result stays a success
    // whatever that send returns.
    SetResult(SuccessCode(REQ_CONNECT_TO_SHOW));
    // A show information that cannot be written shuts the connection; the reply then fails too.
    static_cast<void>(SendShowInfo());
    return true;
}

bool CAPCore::ChangeShow(const char* show, const char* password) {
    TRACE_INFO("CAPCore::ChangeShow: Enter!\n");
    // Only the client thread writes m_studio, so this thread can read it without taking the lock.
    if (!m_studio.IsValid()) {
        SetResult(FailureCode(REQ_CHANGE_SHOW, 1));
        return false;
    }
    std::string used = password != nullptr ? password : "";
    // For a master user the given password is ignored and the stored definition's password is used
    // instead. It is empty when the definition cannot be read.
    if (m_bMasterUser) {
        used.clear();
        const HStorageManagerBase storage = FindStorageManager();
        CTaggedRecord record;
        if (storage.IsValid() && show != nullptr && storage.Read(kShowDefinitionsPath, show, &record)) {
            const char* stored = record.GetString(kPassTag);
            used = stored != nullptr ? stored : "";
        } else if (storage.IsValid()) {
            TRACE_INFO("No definition found for show '%s'!\n", show != nullptr ? show : "");
        }
    }
    bool changed = false;
    const HStudioBase studio = m_studio;
    // Both a call that cannot run on the studio's side and a refusal by the studio give failure 2,
    // and the stored password stays as it was.
    if (!RunNearObject(HNetObj(studio), [&] { changed = studio.ChangeShow(show, used.c_str()); }) || !changed) {
        SetResult(FailureCode(REQ_CHANGE_SHOW, 2));
        return false;
    }
    m_showPassword = used.c_str();
    SetResult(SuccessCode(REQ_CHANGE_SHOW));
    // A show information that cannot be written shuts the connection; the reply then fails too.
    static_cast<void>(SendShowInfo());
    return true;
}

bool CAPCore::SendShowInfo() {
    bool threeColumn = false;
    const HStudioBase studio = m_studio;
    // If the call cannot run, threeColumn stays false, and the console is told 24 lines and 2
    // hybrids.
    static_cast<void>(RunNearObject(HNetObj(studio), [&] { threeColumn = studio.IsActive(); }));
    const ShowInfo info = ShowInfoFor(threeColumn);
    return m_pNotify->SendShowInfo(m_nSession, info.lines, info.hybrids);
}

bool CAPCore::EnumerateDirectors() {
    TRACE_INFO("CAPCore::EnumerateDirectors: Enter!\n");
    if (!m_studio.IsValid()) {
        SetResult(FailureCode(REQ_ENUMERATE_DIRECTORS, 1));
        return false;
    }
    struct SDirector {
        std::string name;
        bool talent;
        bool free;
    };
    std::vector<SDirector> directors;
    const HStudioBase studio = m_studio;
    // The names and flags are copied on the studio's side and the callbacks are made afterwards.
    // If the call cannot run, the list is empty and the request still succeeds.
    static_cast<void>(RunNearObject(HNetObj(studio), [&] {
        const int32_t count = studio.GetDirectorCount();
        for (int32_t i = 0; i < count; ++i) {
            directors.push_back(
                {TextOf(studio.GetDirectorName(i)), !studio.IsDirectorProducer(i), !studio.DirectorHasDevice(i)});
        }
    }));
    for (size_t i = 0; i < directors.size(); ++i) {
        m_pNotify->EnumerateDirectorsCallback(m_nSession, directors[i].name.c_str(), directors[i].talent,
                                              directors[i].free, i + 1 == directors.size());
    }
    // As in EnumerateShows, an empty list still sends one closing item marked last.
    if (directors.empty())
        m_pNotify->EnumerateDirectorsCallback(m_nSession, "", false, false, true);
    SetResult(SuccessCode(REQ_ENUMERATE_DIRECTORS));
    return true;
}

void CAPCore::NotifyHostDied(uint32_t hostId) {
    std::lock_guard<std::mutex> lock(m_studioLock);
    const HNetObj studio(m_studio);
    // Nothing is sent for a local studio, for no studio at all, or for a studio on a different
    // host.
    if (!studio.IsValid() || studio.IsLocal() || studio.GetHost() != hostId)
        return;
    TRACE_INFO("CAPCore::NotifyHostDied: notifying AP client 0x%08x that %s\n", static_cast<unsigned>(m_nSession),
               kShowDisconnected);
    // Through the device's queue: this runs under the directory's lock and must not wait for the
    // console or ask the far studio anything.
    m_device.Notify(DeviceNotification::ShowChange(kShowDisconnected, m_studioName.c_str()));
}
