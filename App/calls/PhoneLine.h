// CPhoneLine: the call-handling view of one network line: the numbers the line answers, the
// studios that hold its call, its studio-line position, its hold and trombone flags and its call
// counters. It serves the remote requests 3000 to 3011 of other hubs' phone-line proxies.
//
// Threading and lifetime: every operation runs on the "CApplication" thread; a remote request
// arrives on the service thread and is posted there. Lines of the boards live until the process
// ends; inside lines come from the line manager's pool and go back to it at their last release.
#pragma once

#include "foundation/List.h"
#include "foundation/MessageTarget.h"
#include "foundation/RefString.h"
#include "foundation/TickTimer.h"
#include "objects/interfaces/HPhoneLine.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/PhoneLineBase.h"
#include "objects/interfaces/PhoneNumber.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CNetLineLink;

// What the console prints and clears of a line's calls.
struct PhoneLineCounters {
    uint32_t incoming = 0;
    uint32_t outgoing = 0;
    uint32_t seizeFailed = 0;
    uint32_t seizeFailedOnIdle = 0;
    uint32_t seizeFailedSinceSuccess = 0;
};

class CPhoneLine final : public CPhoneLineBase, public CMsgTarget, public COwnedItem {
public:
    static constexpr const char* kClassName = "CPhoneLine";
    // Phone-line positions besides the studio line indexes.
    static constexpr int32_t kNoPosition = -1;
    static constexpr int32_t kRefused = -2;

    // A line of the boards, or an inside line of the line manager's pool. It has no network line
    // and no numbers yet.
    explicit CPhoneLine(bool inside = false);
    ~CPhoneLine() override;

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || CPhoneLineBase::IsKindOf(name);
    }
    // A pooled line goes back to its pool at its last release instead of being deleted.
    int32_t AddRef() override;
    int32_t Release() override;

    // A remote request, on the service thread: posted to the "CApplication" thread.
    void Dispatch(CMessage& request) override;
    // The posted remote request (id 1032).
    bool Dispatch(CAppMsg* message) override;

    Route64* GetRoute64() override;
    void Drop() override;
    void DialKey(char key) override;
    CRefString GetCallerId() override;
    CPhoneNumber GetCalledNumber() override;
    const CPhoneNumber* GetFirstPhoneNumber(NumberPosition& position) override;
    const CPhoneNumber* GetNextPhoneNumber(NumberPosition& position) override;
    HLineManagerBase GetLineManager() override;
    void SetHotlineReserved(bool reserved) override { m_bHotlineReserved = reserved; }
    bool IsHotlineReserved() override { return m_bHotlineReserved; }
    bool IsCalledNumber(const CPhoneNumber& number) override;
    bool IsIdle() override;
    bool IsInsideLine() override { return m_bInside; }
    bool InUse() override;
    int32_t GetPosition() override { return m_nPosition; }
    void SetPosition(int32_t position) override { m_nPosition = position; }
    bool IsIncoming() override;
    bool IsOnHold() override { return m_bHold; }

    // Seizes the line for an outgoing call of the studio; true when the network line took it.
    bool Seize(const HStudioBase& studio);
    // Refuses (mode 0), answers (1) or alerts (2) a ringing call for the studio.
    bool Accept(int32_t mode, const HStudioBase& studio);
    void MakeBusy(bool on);

    void SetStudio(const HStudioBase& studio) { m_studio = studio; }
    const HStudioBase& GetStudio() const { return m_studio; }
    void SetSecondaryStudio(const HStudioBase& studio) { m_secondaryStudio = studio; }
    const HStudioBase& GetSecondaryStudio() const { return m_secondaryStudio; }
    void SetHoldState(bool hold, bool ready);
    // The ready-hold flag counts only while the line is on hold.
    bool IsReadyHold() const { return m_bHold && m_bReadyHold; }
    bool IsLineEnabled() const;
    // The number the call was made from: the caller id of an incoming call, the number the line
    // was seized for otherwise.
    CPhoneNumber GetCallerNumber();
    void SetDialNumber(const CPhoneNumber& number);
    const CRefString& GetDialNumber() const { return m_dialNumber; }
    void SetPhoneNumber(const CPhoneNumber& number) { m_phoneNumber = number; }
    // The network line under the phone line; the phone line does not own it.
    void SetNetLine(CNetLineLink* line) { m_pNetLine = line; }
    // The network line under the phone line, owned by it (an inside line's simulated line).
    void AdoptNetLine(std::unique_ptr<CNetLineLink> line);
    CNetLineLink* GetNetLine() const { return m_pNetLine; }
    // False when the number is already listed.
    bool AddDirectoryNumber(const CPhoneNumber& number);
    int32_t GetDirectoryNumberCount() const { return static_cast<int32_t>(m_numbers.GetCount()); }
    bool IsTromboned() const { return m_bTromboned; }
    // Clearing the flag also lets the partner go.
    void SetTromboned(bool tromboned);
    const HPhoneLine& GetTrombonePartner() const { return m_partner; }
    void SetTrombonePartner(const HPhoneLine& partner) { m_partner = partner; }
    void CountIncomingCall();
    // Has the application post the line event (1017 to 1021) for this line.
    void PostPhLineEvent(int32_t id);

    const PhoneLineCounters& GetCounters() const { return m_counters; }
    void ResetCounters() { m_counters = PhoneLineCounters{}; }
    // Seconds since the last ring or seize.
    uint32_t GetSecondsOnTimer() { return m_timer.Elapsed() / 1000; }
    // Starts the line timer again (the console's "callsreset").
    void RestartTimer() { m_timer.Start(); }
    // "B%d-P%d-CH%d" of the network line, or "<no line>".
    CRefString GetName() const;

private:
    void HandleRequest(CMessage& request);
    void ReplyFlag(CMessage& request, bool flag);
    void ReplyNumbers(CMessage& request);
    void ReplyRoute(CMessage& request);

    CRefString m_dialNumber;
    CPhoneNumber m_phoneNumber;
    bool m_bHotlineReserved = false;
    CNetLineLink* m_pNetLine = nullptr;
    std::unique_ptr<CNetLineLink> m_pOwnedNetLine;
    const bool m_bInside;
    int32_t m_nPosition = kNoPosition;
    HStudioBase m_studio;
    HStudioBase m_secondaryStudio;
    bool m_bHold = false;
    bool m_bReadyHold = false;
    bool m_bTromboned = false;
    HPhoneLine m_partner;
    PhoneLineCounters m_counters;
    CTickTimer m_timer;
    TList<CPhoneNumber> m_numbers;
    // The line's own count, so that a pooled line can go back to its pool at zero.
    std::atomic<int32_t> m_nRefs{1};
};

// The phone line of a local handle; null for an empty handle.
inline CPhoneLine* PhoneLineOf(const HPhoneLine& line) { return static_cast<CPhoneLine*>(line.GetBody()); }
