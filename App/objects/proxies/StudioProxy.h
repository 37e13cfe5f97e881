// CStudioProxy: a studio of another hub as this hub uses it; each operation is one request to
// that hub (ids 2000 to 2019). The studio's name, its number list and the availability last
// reported for each number are cached, so that they cost no round trip.
//
// Threading: any thread may use the proxy. The caches are guarded by the proxy's lock, which is
// never held while a request is under way, and the texts are answered as copies.
#pragma once

#include "foundation/CritSect.h"
#include "foundation/TaggedRecord.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/interfaces/PhoneNumber.h"
#include "objects/interfaces/StudioBase.h"

#include <cstddef>
#include <optional>
#include <unordered_map>

class CStudioProxy : public CStudioBase {
public:
    static constexpr const char* kClassName = "CStudioProxy";
    // What LMRingLine answers when the far studio cannot be asked.
    static constexpr int32_t kRingFailed = -1;
    // The availability of a number that has not been reported.
    static constexpr int32_t kUnknownLines = -999;

    CStudioProxy();
    ~CStudioProxy() override;

    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CStudioBase::IsKindOf(name); }

    // Requests go to the far object only; this writes the error line and an assertion.
    void Dispatch(CMessage& request) override;

    // Rings the line on the far studio, which also learns the line's caller id and called number.
    int32_t LMRingLine(HPhoneLineBase line) override;
    void LMDropLine(HPhoneLineBase line) override;
    void LMAudioReady(HPhoneLineBase line) override;
    void LMAudioClear(HPhoneLineBase line) override;
    void LMConnectLine(HPhoneLineBase line) override;
    void LMUpdateLineState(HPhoneLineBase line, uint16_t state) override;
    // Sent only when the pair differs from the one last reported for the number.
    void LMNotifyAvailableLineChange(const CPhoneNumber& number, int32_t available, int32_t used) override;
    // Asked for while the cached name is empty.
    CRefString GetName() override;
    // FetchPhoneNumberCount, 0 when the far studio did not answer.
    int32_t GetPhoneNumberCount() override;
    // Asks for the studio's numbers and keeps them for GetPhoneNumber; nothing when the far
    // studio did not answer.
    std::optional<int32_t> FetchPhoneNumberCount();
    // From the numbers of the last GetPhoneNumberCount; false, with nothing changed, beyond them.
    bool GetPhoneNumber(int32_t index, CPhoneNumber& number, bool* hotline) override;
    int32_t GetDirectorCount() override;
    CRefString GetDirectorName(int32_t index) override;
    bool DirectorHasDevice(int32_t index) override;
    bool IsDirectorProducer(int32_t index) override;
    // Forgets the name, the numbers and the availabilities reported.
    void ClearCache() override;
    // Far studios do not serve show changes, so this fails at once without asking.
    bool ChangeShow(const char* show, const char* password) override;
    HAppDirBase Attach(bool talent, HDirDeviceBase device, const char* password, const char* directorName,
                       bool ap) override;
    bool HasPassword() override;
    bool CheckPassword(const char* password) override;
    bool IsActive() override;
    int32_t GetHybridCount() override;

    // LMRingLine in two steps, for a caller that owns the line on one thread and sends from
    // another: the request is built on the line's thread (it reads the line's numbers and
    // position), and sending it, from any thread, answers the far studio's answer, or nothing
    // when its hub did not answer (it may still have rung).
    CProxyRequest MakeRingRequest(const HPhoneLineBase& line);
    std::optional<int32_t> SendRingRequest(CProxyRequest& request);
    // LMDropLine, LMUpdateLineState and LMNotifyAvailableLineChange in the same two steps; a
    // notice that is not needed (the availability last reported for the number) is nothing, and
    // making one counts it as reported. SendNotice sends any of them one-way and traces a failure
    // as information: the hub's death is dealt with where it is learned.
    CProxyRequest MakeDropRequest(const HPhoneLineBase& line);
    CProxyRequest MakeLineStateRequest(const HPhoneLineBase& line, uint16_t state);
    std::optional<CProxyRequest> MakeAvailabilityRequest(const CPhoneNumber& number, int32_t available, int32_t used);
    void SendNotice(CProxyRequest& request);
    // Notices to the studio were lost: the availability of every number is reported again.
    void ForgetReportedAvailability();

private:
    struct Availability {
        int32_t available = kUnknownLines;
        int32_t used = kUnknownLines;
    };
    // Numbers hash over their stored text.
    struct NumberHash {
        size_t operator()(const CPhoneNumber& number) const { return number.GetHash(); }
    };

    // Sends one-way and writes the error line when that fails.
    void SendOrReport(CProxyRequest& request);
    // The reply's integer field, or nothing when the exchange failed.
    std::optional<int32_t> AskInt(CProxyRequest& request, const char* tag);

    CCritSect m_lock;
    // The members below are guarded by m_lock.
    CRefString m_name;
    CRefString m_directorName;
    CTaggedRecord m_numbers{16, 16};
    std::unordered_map<CPhoneNumber, Availability, NumberHash> m_availability;
};
