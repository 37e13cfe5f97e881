// CStudio: one broadcast studio of the hub: twelve studio lines, the hybrids of its columns, the
// directors attached to it, its queues of waiting calls, its password and its outside-line key.
// The line manager calls it when a call rings, connects, gets audio or drops; directors call it
// when a console button is pressed; other hubs reach it through studio proxies (requests 2000 to
// 2019).
//
// Threading and lifetime: all of its work runs on the "CApplication" thread. The line manager's
// events other than a ring are posted there as studio messages; remote requests arrive on the
// service thread and are posted there too, and run there in the order they came (a far line
// manager's drop at once, before the ring it may send next). A studio takes the hub's line
// manager group when it is made and gives it back when it goes; it is reference-counted, and the
// directory holds it while it is registered.
#pragma once

#include "calls/CallDirector.h"
#include "calls/StudioLine.h"
#include "foundation/MessageTarget.h"
#include "foundation/RefString.h"
#include "objects/interfaces/HStudio.h"
#include "objects/interfaces/StudioBase.h"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

class CHubLineManagerGroup;
class CHybrid;
class CMessage;
class CTaggedRecord;
class Route64;

class CStudio final : public CStudioBase, public CMsgTarget {
public:
    static constexpr const char* kClassName = "CStudio";
    static constexpr int32_t kLineCount = 12;
    static constexpr int32_t kMostConfiguredLines = 24;

    // An empty or null password means none.
    CStudio(const char* name, const char* password);
    ~CStudio() override;

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CStudioBase::IsKindOf(name); }

    // A remote request, on the service thread: posted to the "CApplication" thread.
    void Dispatch(CMessage& request) override;
    // The posted line-manager events (1018 to 1021, 1030, 1031) and remote requests (1032).
    bool Dispatch(CAppMsg* message) override;

    // The studio interface.
    int32_t LMRingLine(HPhoneLineBase line) override;
    void LMDropLine(HPhoneLineBase line) override;
    // The drop of another hub's line manager, read on the pump in the order its requests came: it
    // runs at once rather than posted, so that a ring of the line that the line manager sends next
    // (it rings the studio again behind the drop) finds the line let go.
    void DropFarLine(const HPhoneLineBase& line);
    void LMAudioReady(HPhoneLineBase line) override;
    void LMAudioClear(HPhoneLineBase line) override;
    void LMConnectLine(HPhoneLineBase line) override;
    void LMUpdateLineState(HPhoneLineBase line, uint16_t state) override;
    void LMNotifyAvailableLineChange(const CPhoneNumber& number, int32_t available, int32_t used) override;
    CRefString GetName() override { return m_name; }
    int32_t GetPhoneNumberCount() override { return m_nConfiguredLines; }
    bool GetPhoneNumber(int32_t index, CPhoneNumber& number, bool* cannotMakeBusy) override;
    int32_t GetDirectorCount() override { return static_cast<int32_t>(m_directors.size()); }
    CRefString GetDirectorName(int32_t index) override;
    bool DirectorHasDevice(int32_t index) override;
    bool IsDirectorProducer(int32_t index) override;
    void ClearCache() override {}
    bool ChangeShow(const char* show, const char* password) override;
    HAppDirBase Attach(bool talent, HDirDeviceBase device, const char* password, const char* directorName,
                       bool ap) override;
    bool HasPassword() override { return !m_password.IsEmpty(); }
    bool CheckPassword(const char* password) override;
    bool IsActive() override { return m_bThreeColumns; }
    int32_t GetHybridCount() override { return static_cast<int32_t>(m_hybrids.size()); }

    // Settings and configuration.
    bool Configure(const CTaggedRecord* record);
    void MapNumberToLine(const CPhoneNumber& number, int32_t line, bool canMakeBusy);
    void SetMusicOnHold(Route64* source) { m_pMusicOnHold = source; }
    void SetPassword(const char* password);
    char GetOutsideLineKey() const { return m_outsideLineKey; }
    void SetOutsideLineKey(char key) { m_outsideLineKey = key; }
    void SetColumnCount(int32_t columns) { m_bThreeColumns = columns >= 3; }
    CHybrid* GetHybrid(int32_t column) const;
    void AddHybrid(CHybrid* hybrid);
    void RemoveHybrid(CHybrid* hybrid);
    bool IsRecording() const { return m_bRecord; }
    bool IsBusyAll() const { return m_bBusyAll; }
    void Detach(const HCallDirector& director);
    // False for a line outside 0 to 11; each out value only when asked for.
    bool GetLineStatus(const HCallDirector& director, int32_t line, uint16_t* state, uint32_t* seconds,
                       int32_t* column);
    CRefString GetLineCallerId(int32_t line);
    CPhoneNumber GetLineCalledNumber(int32_t line);
    // The line at the index, or null outside 0 to 11.
    CStudioLine* GetLine(int32_t line);
    const std::vector<HCallDirector>& GetDirectors() const { return m_directors; }

    // Call events.
    // The line manager of another hub binds this studio anew (it asks the studio's numbers): it
    // has let go of every call on its lines that it held for this studio, holding each for every
    // studio, and tells next how each call stands. The studio lets go of those calls first, as at
    // their drop, so that what it is told next is what it shows.
    void LetGoOfCallsOfHost(uint32_t hostId);
    int32_t FindLineForCall(const HPhoneLineBase& line, int32_t position);
    int32_t FindAssociatedStudioLine(const HPhoneLineBase& line);
    void UpdateLineState(const HCallDirector& director, int32_t line, uint16_t state);
    void UpdateCallDirectorLine(const HCallDirector& director, int32_t line);
    // Tells the director the caller of a line whose call was answered, when it has one.
    void TellCaller(const HCallDirector& director, const CRefString& callerId, int32_t line, int32_t column);
    bool SeizeLine(int32_t line);

    // Director requests.
    void HandleSelectLine(const HCallDirector& director, int32_t line, int32_t column);
    void HandleHoldActive(const HCallDirector& director, int32_t column);
    void HoldLine(const HCallDirector& director, int32_t line, bool ready);
    void MakeReadyNext(int32_t line);
    void HandleDropActive(const HCallDirector& director, bool hangUp, int32_t column, int32_t keep);
    void DropLine(const HCallDirector& director, int32_t line, bool hangUp);
    void HandleNext(const HCallDirector& director);
    void HandleToggleBusyAll(const HCallDirector& director);
    void MakeBusyAll(const HCallDirector& director, bool busy);
    void MakeLineBusy(const HCallDirector& director, int32_t line);
    void MakeLineUnBusy(const HCallDirector& director, int32_t line);
    void HandleToggleRecord(const HCallDirector& director);
    void HandleTransfer(const HCallDirector& director);
    void HandleDelayDump(const HCallDirector& director, bool on);
    void HandlePostText(const HCallDirector& director, int32_t textType, int32_t line, const char* text);
    void CDRequestOutsideLine(const HCallDirector& director, int32_t line);
    void ConnectLineAudio(const HCallDirector& director, int32_t line, int32_t column, bool connect);
    void ConnectHybridAudio(const HCallDirector& director, int32_t line, int32_t column, bool connect = true);
    void UpdateLinesHybridToDirector(const HCallDirector& director);
    void UpdateLinesBackToHybrid(const HCallDirector& director, int32_t column);
    void UpdateLinesSpeakerToHandset(const HCallDirector& director);
    void UpdateLinesHandsetToSpeaker(const HCallDirector& director);
    void UpdateAllLines(const HCallDirector& director);
    HCallDirector FindDirectorByName(const char* name) const;

    // The queues of line indices, oldest first.
    const std::deque<int32_t>& GetReadyHoldQueue() const { return m_readyHoldQueue; }
    const std::deque<int32_t>& GetRingQueue() const { return m_ringQueue; }
    const std::deque<int32_t>& GetRingList() const { return m_ringList; }
    const std::deque<int32_t>& GetHoldQueue() const { return m_holdQueue; }

private:
    void PostLineEvent(const HPhoneLineBase& line, uint32_t value, int32_t id);
    void DoLMDropLine(const HPhoneLineBase& line);
    void ConnectLine(const HPhoneLineBase& line);
    // The line manager tells the connect of a call to its studio alone. A call this studio shows
    // as another's (ringing, say) was answered for it without its knowing: its accept was carried
    // out after the answer was given up. The call is the studio's own, held for its directors, so
    // that one of them takes it to air or drops it. False when the line shows a call of its own.
    bool TakeCallAnsweredUnseen(int32_t index);
    void AudioReady(const HPhoneLineBase& line);
    void DoLMAudioClear(const HPhoneLineBase& line);
    void UpdateLineStateByPhoneLine(const HPhoneLineBase& line, uint16_t state);
    bool IsOwnHeldLine(int32_t line) const;
    void ShowCallOfOthers(const HPhoneLineBase& line, uint16_t state);
    void NotifyAvailableLineChange(const CPhoneNumber& number, int32_t available, int32_t used);
    // The state after a drop: busy-all for a position that can be made busy while busy-all is on.
    uint16_t IdleStateFor(const CStudioLine& line) const;
    // The dropped line leaves the queues.
    void RemoveFromQueuesAfterDrop(int32_t line);
    // Takes the line out of the ring queue and the ring list.
    void TakeFromRingQueue(int32_t line);
    // A select request as the handler of the line's state sees it: the director that asks, the
    // line and the column it names, and where the director's audio goes.
    struct SSelect {
        const HCallDirector& director;
        CStudioLine& studioLine;
        int32_t line;
        int32_t column;
        int32_t target;
        bool talent;

        // A producer's select in a column of the talent's.
        bool IsProducerElsewhere() const { return !talent && column != 0; }
        bool HasKnownTarget() const {
            return target == CONNECT_HANDSET || target == CONNECT_SPEAKER || target == CONNECT_HYBRID;
        }
    };
    // Hands the select to the handler of the line's state as the director sees it.
    void SelectInState(const SSelect& select, uint16_t state);
    // Whether the director may take a waiting line to its target; traces the refusal when not.
    bool MayTakeLine(const SSelect& select, const char* producerRefusal) const;
    // The select of a line in each state: idle, ringing, on hold, ready on hold, on air, and at a
    // director's handset or speaker (locked or not).
    void SelectIdle(const SSelect& select);
    void SelectRinging(const SSelect& select);
    // An accept that failed while the call still rings: the line goes back into the ring queue and
    // the directors are rung again, so that the call is offered as before the press.
    void OfferAgain(int32_t line);
    void SelectHeld(const SSelect& select, uint16_t state);
    bool TakeLineHeldForAll(CStudioLine& studioLine);
    void SelectReadyHeld(const SSelect& select, uint16_t state);
    void SelectOnAir(const SSelect& select);
    void SelectLockedAtDirector(const SSelect& select);
    void SelectAtDirector(const SSelect& select);
    // The request ends at the select's common end: the call goes to the director.
    void FinishSelect(const HCallDirector& director, int32_t line, int32_t column, bool connect);
    void SelectIdleLine(const HCallDirector& director, int32_t line, int32_t column, int32_t target);
    void StartHold(const HCallDirector& director, CStudioLine& studioLine, bool ready);
    void AppendReady(int32_t line);
    // A request of another hub's studio proxy (2000 to 2019), run on the "CApplication" thread.
    void ServeProxyRequestOnPump(CMessage& request);

    CRefString m_name;
    CRefString m_password;
    Route64* m_pMusicOnHold = nullptr;
    CHubLineManagerGroup* m_pGroup = nullptr;
    bool m_bRecord = false;
    bool m_bBusyAll = false;
    char m_outsideLineKey = '9';
    std::array<CStudioLine, kLineCount> m_lines;
    int32_t m_nConfiguredLines = kLineCount;
    bool m_bThreeColumns = true;
    std::vector<CHybrid*> m_hybrids;
    std::vector<HCallDirector> m_directors;
    std::deque<int32_t> m_readyHoldQueue;
    std::deque<int32_t> m_ringQueue;
    std::deque<int32_t> m_ringList;
    std::deque<int32_t> m_holdQueue;
};

// The studio of a local handle; null for an empty handle.
inline CStudio* StudioOf(const HStudio& studio) { return static_cast<CStudio*>(studio.GetBody()); }
