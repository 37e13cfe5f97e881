// CLineManager: the hub's single owner of the phone lines. It knows which numbers every line
// answers, which studios show each number, and how many lines of each number are free; it decides
// whether a ringing call is refused (busy-all, temporary busy, hotline reservation) or offered to
// the studios, seizes, accepts, holds and drops lines for them, and answers the requests of other
// hubs' line-manager proxies.
//
// Threading and lifetime: CreateLineManager makes the one line manager (after the application
// object) and DestroyLineManager lets it go. Its state changes only on the "CApplication" thread:
// line events, binds and remote requests are posted there. Other things run elsewhere: the
// scheduler thread's 5000 ms tick, which only posts the pool update to the application thread;
// the number paging (request 1000), answered on the service thread from the numbers of the
// local lines, which m_localLock guards; and the ring and drop requests to other hubs' studios,
// sent by a bounded pool of workers (CFarStudioRequests), whose answers are posted back, so that
// a hub that answers slowly holds up no other ring; the notices to other hubs' studios (drops,
// line states, free lines), sent by the same workers, so that a hub that died and is not yet
// declared dead holds up no other studio's request (an accept answered late is an accept lost);
// the numbers of other hubs' studios that it binds, asked again until they come back
// (CFarStudioBinds), which are posted back too; and the states of other hubs' lines that the pool
// update counts, asked by a pool of workers (CFarLineStates), whose changed answers are posted back.
#pragma once

#include "calls/FarStudioBinds.h"
#include "calls/NumberMap.h"
#include "calls/PhoneLine.h"
#include "foundation/CritSect.h"
#include "foundation/MessagePool.h"
#include "foundation/MessageTarget.h"
#include "foundation/RepeatedFailure.h"
#include "objects/directory/CheckedHandle.h"
#include "objects/interfaces/HPhoneLine.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/LineManagerBase.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CFarLineStates;
class CFarStudioRequests;
class CMessage;
class CPhLineEventMsg;
class CPhoneLine;
class CScheduler;

// What the line manager keeps per phone number.
class CNumberEntry {
public:
    virtual ~CNumberEntry() = default;

    // Clears the reservation of the old line, then reserves the new one (none clears only).
    void SetHotlineLine(const HPhoneLineBase& line);
    const HPhoneLineBase& GetHotlineLine() const { return m_hotlineLine; }

    bool m_bHotline = false;
    bool m_bBusyAll = false;
    int32_t m_nAvailable = 0;
    int32_t m_nReportedAvailable = -1;
    int32_t m_nReportedUsed = -1;
    bool m_bTempBusy = false;
    uint32_t m_nTempBusyTime = 0;
    // A count that met lines neither idle nor in use (an alarm holds them): said once, then
    // counted until a count meets none; the text of the last such line.
    CRepeatedFailure m_uncountedLines;
    std::string m_uncountedText;

private:
    HPhoneLineBase m_hotlineLine;
};

// The temporary-busy statistics of the console.
struct TempBusyCounters {
    std::atomic<uint32_t> activates{0};
    std::atomic<uint32_t> rejects{0};
    std::atomic<uint32_t> deactivates{0};
};

class CLineManager final : public CLineManagerBase, public CMsgTarget {
public:
    static constexpr const char* kClassName = "CLineManager";
    static constexpr uint32_t kTempBusyWindowMs = 2000;
    static constexpr uint32_t kPoolUpdatePeriodMs = 5000;
    // Numbers paged per reply to request 1000, and the highest start index taken as given.
    static constexpr int32_t kNumbersPerPage = 30;
    static constexpr int32_t kHighestPageStart = 250;

    // Binds every phone line registered in the directory, then starts the pool-update scheduler.
    CLineManager();
    ~CLineManager() override;

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || CLineManagerBase::IsKindOf(name);
    }

    // Stops the pool-update ticks for good; the pump stops them before it goes, since each tick
    // posts to it.
    void StopScheduler();
    // Ends the workers that send requests to other hubs' studios and ask their lines, and waits
    // for them; the application calls it once its pump has stopped, before it goes.
    void StopFarStudioRequests();
    // On the pump: the studios of other hubs bound and still waiting for their numbers.
    size_t GetFarStudiosAwaitingNumbers() const;
    // Posts a pool update now, behind the binds already posted; start-up asks for the first one
    // once its lines and studios are registered, so that calls are offered from then on rather
    // than after the scheduler's first period.
    void RequestPoolUpdate();

    // A remote request, on the service thread: 1000 is answered here, the others are posted.
    void Dispatch(CMessage& request) override;
    // The posted events and requests, on the "CApplication" thread; the scheduler's tick on its
    // own thread.
    bool Dispatch(CAppMsg* message) override;

    HPhoneLineBase RequestSeizeLine(const CPhoneNumber& number, HStudioBase studio, bool inside,
                                    int32_t position) override;
    bool RequestAcceptLine(bool accept, HPhoneLineBase line, HStudioBase studio) override;
    void RequestBusy(const CPhoneNumber& number, bool on) override;
    // The four binds post to the "CApplication" thread.
    void Bind(CLineManagerGroup* group) override;
    void BindStudio(HStudioBase studio) override;
    void Unbind(CLineManagerGroup* group) override;
    void UnbindStudio(HStudioBase studio) override;
    void BindPhoneLine(const HPhoneLineBase& line);
    void UnbindPhoneLine(const HPhoneLineBase& line);

    bool RequestHoldLine(const HStudioBase& studio, const HPhoneLineBase& line, bool ready);
    void DropLine(const HPhoneLine& line);
    void CreateTrombone(const HPhoneLine& first, const HPhoneLine& second);

    // Packs the numbers of the local lines from the start index (checked: beyond 250 or below 0
    // restarts at 0), at most 30, with "STIX" the next index (0 after the last) and "NNUM" the
    // count packed; answers the next index. Any thread may call it.
    int32_t PackNumberPage(int32_t start, CMessage& reply) const;

    // The entry of the number, or null when none was made.
    const CNumberEntry* FindEntry(const CPhoneNumber& number) const;
    static TempBusyCounters& GetTempBusyCounters();

private:
    struct StudioLines {
        HStudioBase studio;
        std::vector<HPhoneLine> lines;
    };
    // A bound line and its numbers; an unbound line's entry stays until the pool update has
    // counted its numbers without it, and then goes (and with it the line's last reference here).
    struct LineNumbers {
        HPhoneLineBase line;
        std::vector<CPhoneNumber> numbers;
        bool unbound = false;
    };
    // A ringing call offered to the studios of its number one after the other: the studios in
    // asking order (the last bound first), the next one to ask, and the position the first
    // taker set, which the later ones are dictated.
    struct RingOffer {
        HPhoneLine line;
        CPhoneNumber number;
        std::vector<HStudioBase> studios;
        size_t next = 0;
        int32_t position = CPhoneLine::kNoPosition;
    };
    // A ring request out to another hub's studio: the offer its answer continues (none when a
    // newly bound studio is told of a ringing line), and whether the line's call has ended or
    // the line has been taken for another call since.
    struct FarRing {
        HPhoneLine line;
        HStudioBase studio;
        std::optional<RingOffer> offer;
        bool callEnded = false;
    };

    // Events.
    void RingLine(const HPhoneLine& line);
    void Refuse(CPhoneLine& line);
    // Asks the studios of the offer from its next one; a studio of another hub is asked off the
    // pump, and the offer goes on when its answer comes. Finishes the offer after the last.
    void OfferToStudios(RingOffer offer);
    void TakeRingAnswer(RingOffer& offer, const HStudioBase& studio, int32_t result);
    // The call alerted with its ring sound at the position found, or refused with temp-busy.
    void FinishOffer(const RingOffer& offer);
    // A studio of another hub, asked off the pump; the others are asked directly.
    static bool IsFarStudio(const HStudioBase& studio);
    // Sends the ring request to the far studio; its answer comes back to FarRingAnswered.
    void SendFarRing(FarRing ring);
    // The answer continues the offer of a call still ringing; for a call taken by a studio in
    // the meantime the far studio is told how the call stands, and for a call gone a position
    // it took is dropped again. A far hub that did not answer may still have rung its studio:
    // while the call rings elsewhere that studio is told to drop the line, as one with no place.
    void FarRingAnswered(uint32_t serial, int32_t position);
    // The line's call has ended or the line is taken again: the far rings out for it are
    // answered too late to count, and what was withdrawn of its rings is forgotten.
    void EndFarRings(const HPhoneLine& line);
    bool HasFarRing(const HPhoneLine& line) const;
    // A ring that waited for the far answers of the line's last call, once they are in.
    void RunWaitingRing(const HPhoneLine& line);
    // A far studio told to drop a line whose call rings (its ring went unanswered, or it is told
    // again how the lines stand) may have shown the ring, and its producer pressed it, before the
    // drop came: the drop, read there after the answer to that press, would take from the studio
    // a call it was given. So until the studio answers a later ring of the line, its accept of the
    // ringing call is refused; it is rung again behind the drop once the call has its position
    // (the offer finished), so that it is offered the call for as long as it rings.
    void WithdrawFarRing(const HPhoneLine& line, const HStudioBase& studio);
    // Rings again each far studio whose ring of the line was withdrawn and has no ring out.
    void RingWithdrawnAgain(const HPhoneLine& line);
    bool HasFarRingTo(const HPhoneLine& line, const HStudioBase& studio) const;
    bool IsRingWithdrawn(const HPhoneLine& line, const HStudioBase& studio) const;
    void ForgetWithdrawnRing(const HPhoneLine& line, const HStudioBase& studio);
    // The line's call is given to a studio, or has ended: no withdrawn ring of it counts.
    void ForgetWithdrawnRings(const HPhoneLine& line);
    // Refuses the far studio's accept of a ringing call whose ring it was told to drop, and rings
    // it again unless a ring to it is out; false when the accept may go on.
    bool RefuseWithdrawnAccept(const HPhoneLine& line, const HStudioBase& studio);
    // The studios that show the number, copied under m_lock so that they are asked without it.
    std::vector<HStudioBase> StudiosOf(const CPhoneNumber& number);
    bool ShowsNumber(const HStudioBase& studio, const CPhoneNumber& number);
    void ReleaseInsideLine(const HPhoneLine& line);
    void ConnectLine(const HPhoneLine& line);
    void AudioReady(const HPhoneLine& line);
    void AudioClear(const HPhoneLine& line);
    void MakeBusy(const CPhoneNumber& number);
    void MakeUnBusy(const CPhoneNumber& number);
    void ReportAvailability(const CPhoneNumber& number, int32_t available, int32_t used);

    // Availability.
    // False when the line is not counted in the pool (a local inside line).
    bool QueueUpdate(const HPhoneLineBase& line);
    // A new round of far asks, then the count of the pending lines and the ringing-sound search.
    void PoolUpdate();
    // Counts the numbers of the lines queued since the last count.
    void CountPendingLines();
    // On far lines' changed answers: their numbers are counted again, without a new round.
    void FarLineStatesCame();
    void UpdateSharedPool(const HPhoneLineBase& line);
    // Drops the entry of a line unbound since, once its numbers are counted without it.
    void ForgetIfUnbound(const HPhoneLineBase& line);
    void UpdatePhoneNumberCounts(const CPhoneNumber& number, CNumberEntry& entry);
    // What one count of a number's lines found.
    struct LineCounts {
        int32_t used = 0;
        int32_t available = 0;
        HPhoneLineBase lastIdle;
        bool unanswered = false;  // a far line has not answered yet: the counts are not whole
    };
    LineCounts CountLines(const CRefString& plain, CNumberEntry& entry, const std::vector<HPhoneLineBase>& lines);
    // A line that is neither idle nor in use, said as CRepeatedFailure says.
    static void ReportUncountedLine(const CRefString& plain, const HPhoneLineBase& line, CNumberEntry& entry);
    CNumberEntry& GetEntry(const CPhoneNumber& number);

    // Seizing and binding.
    static bool IsRinging(const HPhoneLine& line);
    HPhoneLineBase SeizeInsideLine(const CPhoneNumber& number, const HStudioBase& studio);
    // The line of this hub that the studio seized for the number at the position and holds still;
    // none when it holds none. A studio asks again for a line whose answer it never had (the reply
    // was lost, or the request was carried out after its asker gave up): it is answered with the
    // line it holds, rather than given a second.
    HPhoneLine SeizedLineOf(const HStudioBase& studio, const CPhoneNumber& number, int32_t position);
    // Whether the line's call is the studio's: in use, neither ringing nor on hold. An accept of it
    // asked again by the studio is answered yes and changes nothing.
    static bool IsCallOf(const HPhoneLine& line, const HStudioBase& studio);
    // Answers (or refuses) the ringing call for the studio, or picks the held call up; false, with
    // the call left as it was, when neither can be done.
    bool TakeCall(bool accept, const HPhoneLine& line, const HStudioBase& studio);
    void AttachToStudio(const HPhoneLine& line, const HStudioBase& studio);
    void DetachFromStudio(const HPhoneLine& line);
    // Takes the line off the studio's list of lines, and only that.
    void UnlistLine(const HPhoneLine& line, const HStudioBase& studio);
    // The call's studio is gone from it: the call is held for every studio of its number, and the
    // caller hears the ringing sound.
    void HoldForEveryStudio(const HPhoneLine& line);
    // The notices to a studio: a studio of another hub is told off the pump, after what it was
    // told before; a studio of this hub at once.
    void TellLineState(const HStudioBase& studio, const HPhoneLineBase& line, uint16_t state);
    void TellDrop(const HStudioBase& studio, const HPhoneLineBase& line);
    void TellAvailability(const HStudioBase& studio, const CPhoneNumber& number, int32_t available, int32_t used);
    // Tells every studio of the number but the one given the line's state.
    int32_t TellOtherStudios(const CPhoneNumber& number, const HStudioBase& except, const HPhoneLineBase& line,
                             uint16_t state);
    // A studio of another hub is bound once its numbers, asked off the pump, have come back.
    void DoBindStudio(const HStudioBase& studio);
    // On the far studio's numbers coming back: binds a studio that still waits for them.
    void FarStudioNumbersCame(const HStudioBase& studio);
    void BindStudioNumbers(const HStudioBase& studio, const std::vector<StudioNumber>& numbers);
    void DoUnbindStudio(const HStudioBase& studio);
    // How a studio is told of the lines of its numbers: as it is bound, or again, after what it
    // was told before may have been lost.
    enum class Told { AtBind, Again };
    void TellStudioOfLines(const HStudioBase& studio, const CPhoneNumber& number, Told told = Told::AtBind);
    void TellStudioOfLine(const HStudioBase& studio, const CPhoneNumber& number, const HPhoneLine& handle, Told told);
    // The far hub's studios are told again how every line of their numbers stands (requests to
    // the hub failed, and nothing was sent to it since): whatever a studio shows of a line but its
    // own call is dropped and told again, and the free lines are reported again.
    void TellFarStudiosAgain(uint32_t hostId);
    void TellStudioAgain(const HStudioBase& studio, const std::vector<CPhoneNumber>& numbers);
    // Tells the studio the state of the line's call: a ring, a hold, or used elsewhere.
    void TellStudioOfCall(const HStudioBase& studio, const HPhoneLine& line);
    void DoBindPhoneLine(const HPhoneLineBase& line);
    void DoUnbindPhoneLine(const HPhoneLineBase& line);
    // Posts one bind to the group for however many asks come before it runs. The group hears of
    // each new number of this hub's lines this way, whether it was made before or after the lines.
    void RequestGroupBind();
    void BindGroup();
    void UnbindGroup();
    void PostEvent(int32_t id, int32_t value);

    // Remote requests.
    void Dispatch2(CMessage& request);
    // A phone line event of the pump: ring, drop, connect, audio, pool update, binds and unbinds;
    // false, with an error trace, for an id none of the three steps below handles.
    bool DispatchLineEvent(const CPhLineEventMsg& event);
    // The events of a line's call: ring, drop, connect, audio ready and clear.
    bool DispatchCallEvent(const CPhLineEventMsg& event);
    // A drop reported by the line, unless the line is in use again (a new call came first).
    void DropIdleLine(const HPhoneLine& line);
    // The binds and unbinds of phone lines, studios and the group.
    bool DispatchBindEvent(const CPhLineEventMsg& event);
    // The pool update, and what comes back from far hubs: studio numbers, line states, a host
    // heard again.
    bool DispatchUpdateEvent(const CPhLineEventMsg& event);
    void ProxyGetPhoneNumbers(CMessage& request);
    void ProxyRequestSeizeLine(CMessage& request);
    void ProxyRequestAcceptLine(CMessage& request);

    // Guards the number-to-studios map; held only to read or change it, never while a studio is
    // asked (a studio may be on another hub).
    CCritSect m_lock;
    TNumberMap<HStudioBase> m_studiosByNumber;
    // Written on the "CApplication" thread under m_localLock, read there freely and on the
    // service thread under the lock.
    TNumberMap<HPhoneLine> m_localLinesByNumber;
    mutable std::mutex m_localLock;
    TNumberMap<HPhoneLineBase> m_linesByNumber;
    std::map<const CNetObj*, LineNumbers> m_numbersByLine;
    std::map<CPhoneNumber, std::unique_ptr<CNumberEntry>, PhoneNumberLess> m_entries;
    std::unique_ptr<CScheduler> m_pScheduler;
    std::vector<HPhoneLineBase> m_pendingUpdates;
    std::map<const CNetObj*, StudioLines> m_linesByStudio;
    TMessagePool<CPhoneLine> m_insideLinePool;
    // The ring requests out to other hubs' studios, by serial, and the lines whose new ring
    // waits until the far answers about their last call are in.
    std::map<uint32_t, FarRing> m_farRings;
    uint32_t m_nLastFarRing = 0;
    std::vector<HPhoneLine> m_ringsWaiting;
    // The far studios whose ring of a line was withdrawn (see WithdrawFarRing).
    struct WithdrawnRing {
        HPhoneLine line;
        HStudioBase studio;
    };
    std::vector<WithdrawnRing> m_withdrawnRings;
    std::unique_ptr<CFarStudioRequests> m_pFarStudios;
    std::unique_ptr<CFarStudioBinds> m_pFarStudioBinds;
    std::unique_ptr<CFarLineStates> m_pFarLineStates;
    // Set while a bind to the group is posted and has not run.
    std::atomic<bool> m_bGroupBindPosted{false};
};

// The handle on this hub's line manager.
class HLineManager : public TCheckedHandle<HLineManager, CLineManager> {
public:
    static constexpr const char kCheckedName[] = "CLineManager";

    using TCheckedHandle::TCheckedHandle;

    CLineManager* operator->() const { return GetTypedBody(); }
};

// Makes the one line manager on the first call; later calls return the same.
CLineManager* CreateLineManager();
// The line manager, or null.
CLineManager* GetLineManager();
// Lets the line manager go and clears the pointer.
void DestroyLineManager();
