// CPhoneLineProxy: a phone line of another hub as this hub uses it. Queries go to that hub as
// requests 3000 to 3011; the caller id, the called number, the directory numbers and the line's
// audio address are cached, so that later questions need no round trip.
//
// Threading: any thread may use the proxy. The caches are guarded by the proxy's lock, which is
// never held while a request is under way, and queries answer copies. The number list, once
// filled, is never changed again, so the numbers it hands out stay valid for the proxy's life.
#pragma once

#include "foundation/CritSect.h"
#include "objects/interfaces/NodeAddress.h"
#include "objects/interfaces/PhoneLineBase.h"

#include <atomic>
#include <memory>

class CAudioEndpointServices;
class CMessage;
class CStudioBase;

class CPhoneLineProxy : public CPhoneLineBase {
public:
    static constexpr const char* kClassName = "CPhoneLineProxy";
    // The position before the far studio gives the line one.
    static constexpr int32_t kNoPosition = -1;

    // The audio endpoint comes from the audio switching layer's services when they are installed.
    CPhoneLineProxy();
    ~CPhoneLineProxy() override;

    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || CPhoneLineBase::IsKindOf(name);
    }

    // Requests go to the far object only; this writes the error line and an assertion.
    void Dispatch(CMessage& request) override;

    // The proxy's endpoint; its address is asked for once, until the far side gives one.
    Route64* GetRoute64() override;
    void SetRoute64Address(uint32_t host, int32_t device, int32_t channel, uint32_t pcm) override;
    // Refused: a line is dropped on its own hub.
    void Drop() override;
    void DialKey(char key) override;
    // Asked for while the cache is empty.
    CRefString GetCallerId() override;
    CPhoneNumber GetCalledNumber() override;
    // Asks for the line's numbers until it has some, then answers from its list.
    const CPhoneNumber* GetFirstPhoneNumber(NumberPosition& position) override;
    const CPhoneNumber* GetNextPhoneNumber(NumberPosition& position) override;
    // The first line manager registered for the line's hub.
    HLineManagerBase GetLineManager() override;
    void SetHotlineReserved(bool reserved) override;
    bool IsHotlineReserved() override;
    bool IsCalledNumber(const CPhoneNumber& number) override;
    bool IsIdle() override;
    bool IsInsideLine() override;
    bool InUse() override;
    void DisconnectAudio() override;
    void ClearCachedInfo() override;
    void SetCachedCalledNumber(const CPhoneNumber& number) override;
    void SetCachedCallerId(const char* text) override;
    int32_t GetPosition() override;
    void SetPosition(int32_t position) override;

    // Tells the far line which studio owns it (one-way).
    void SetStudio(CStudioBase* studio);

private:
    // Sends the query and answers the reply's "RES_" as a flag; false when the exchange failed.
    bool AskFlag(uint32_t messageId, const CPhoneNumber* number);
    // The address the line's hub gave, host 0 (its own) named by its id.
    NodeAddress AddressOnLinesHub(uint32_t host, int32_t device, int32_t channel) const;
    // Stores the address and PCM code, and passes them to the endpoint. Call with m_lock held.
    void SetAddressLocked(const NodeAddress& address, int32_t pcm);

    CAudioEndpointServices* const m_pAudio;
    // Owned; made and deleted through m_pAudio. Null without audio services.
    Route64* const m_pEndpoint;

    mutable CCritSect m_lock;
    // The members below are guarded by m_lock.
    // Set once, then left alone.
    std::unique_ptr<TList<CPhoneNumber>> m_pNumbers;
    NodeAddress m_address;
    int32_t m_nPcm = -1;
    CRefString m_callerId;
    CPhoneNumber m_calledNumber;

    std::atomic<bool> m_bHotlineReserved{false};
    std::atomic<int32_t> m_nPosition{kNoPosition};
};
