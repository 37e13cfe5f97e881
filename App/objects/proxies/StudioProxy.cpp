// CStudioProxy: the studio requests to another hub and the caches that save them.
#include "objects/proxies/StudioProxy.h"

#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "objects/directory/IndexedTag.h"
#include "objects/directory/ObjectRef.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/interfaces/AudioEndpointServices.h"
#include "objects/interfaces/StudioRequests.h"

// Trace lines from this file are filed under the studio proxy's own module.
TRACE_MODULE_OF(trace_modules::kStudioProxy);

namespace {

// "ISAP" tells the far studio whether the director's device is a console of the AP service.
constexpr int32_t kApDevice = 0;
// Attach sends kApDevice when ap is set and kOtherDevice otherwise; no other ISAP value is sent.
constexpr int32_t kOtherDevice = 2;

// The line's audio address, for "RRFT"; false when the line has no endpoint or the endpoint no
// address.
bool GetLineAddress(const HPhoneLineBase& line, NodeAddress& address) {
    // If either the audio services or the line's route is missing, the function gives false and
    // leaves the address untouched.
    CAudioEndpointServices* audio = GetAudioEndpointServices();
    Route64* endpoint = line.GetRoute64();
    if (audio == nullptr || endpoint == nullptr)
        return false;
    // An address that comes back unset also gives false, so the caller leaves RRFT out.
    address = audio->GetNodeAddress(*endpoint);
    return address.IsSet();
}

}  // namespace

CStudioProxy::CStudioProxy() { TRACE_INFO("CStudioProxy: Constructor!\n"); }

CStudioProxy::~CStudioProxy() { TRACE_INFO("CStudioProxy: Destructor!\n"); }

void CStudioProxy::Dispatch(CMessage&) {
    TRACE_ERROR("CStudioProxy::Dispatch: Error: Should never get here!\n");
    TRACE_ASSERT(false);
}

// The audio, connect and line-state notices use this; a failed send is only traced as an error,
// and the caller is given no result.
void CStudioProxy::SendOrReport(CProxyRequest& request) {
    if (!request.Send(*this))
        TRACE_ERROR("SendFailed!\n");
}

// A failed exchange is nothing. After a completed exchange, whatever GetInt reads for the tag is
// answered, even if the field is missing.
std::optional<int32_t> CStudioProxy::AskInt(CProxyRequest& request, const char* tag) {
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply))
        return std::nullopt;
    return reply.GetInt(MakeTag(tag));
}

int32_t CStudioProxy::LMRingLine(HPhoneLineBase line) {
    CProxyRequest request = MakeRingRequest(line);
    // A failed exchange becomes kRingFailed, -1; otherwise the far studio's RES_ value is
    // returned.
    return SendRingRequest(request).value_or(kRingFailed);
}

CProxyRequest CStudioProxy::MakeRingRequest(const HPhoneLineBase& line) {
    // The position is read once, so the trace line and the POS_ field always agree.
    const int32_t position = line.GetPosition();
    TRACE_INFO("studioproxy packing up requested position %d\n", position);
    CProxyRequest request(kRingLineRequest);
    request.AddRef("PLN", line)
        .AddText("CNUM", line.GetCalledNumber())
        .AddText("C_ID", line.GetCallerId())
        .AddInt("POS_", position);
    return request;
}

std::optional<int32_t> CStudioProxy::SendRingRequest(CProxyRequest& request) { return AskInt(request, "RES_"); }

// The drop is sent one-way, and a failed send is traced only as information.
void CStudioProxy::LMDropLine(HPhoneLineBase line) {
    CProxyRequest request = MakeDropRequest(line);
    SendNotice(request);
}

CProxyRequest CStudioProxy::MakeDropRequest(const HPhoneLineBase& line) {
    const int32_t position = line.GetPosition();
    // The host id in the trace shows which hub's studio the drop was meant for.
    TRACE_INFO("CStudioProxy(%08X)::LMDropLine packing up requested position %d\n", GetHostId(), position);
    CProxyRequest request(kDropLineRequest);
    request.AddRef("PLN", line).AddInt("POS_", position);
    return request;
}

void CStudioProxy::SendNotice(CProxyRequest& request) {
    if (!request.Send(*this))
        TRACE_INFO("SendFailed!\n");
}

void CStudioProxy::LMAudioReady(HPhoneLineBase line) {
    TRACE_INFO("CStudioProxy::LMAudioReady\n");
    CProxyRequest request(kAudioReadyRequest);
    request.AddRef("PLN", line).AddInt("POS_", line.GetPosition());
    NodeAddress address;
    // RRFT is added only when the line has an audio address; without one the notice is still sent.
    if (GetLineAddress(line, address)) {
        // The three words are host, device and channel in that order, each as an unsigned 32-bit
        // value.
        const uint32_t route[] = {address.GetHost().GetValue(), static_cast<uint32_t>(address.GetDevice()),
                                  static_cast<uint32_t>(address.GetChannel())};
        request.AddDwords("RRFT", 3, route);
    }
    SendOrReport(request);
}

void CStudioProxy::LMAudioClear(HPhoneLineBase line) {
    TRACE_INFO("CStudioProxy::LMAudioClear\n");
    CProxyRequest request(kAudioClearRequest);
    request.AddRef("PLN", line).AddInt("POS_", line.GetPosition());
    SendOrReport(request);
}

void CStudioProxy::LMConnectLine(HPhoneLineBase line) {
    CProxyRequest request(kConnectLineRequest);
    request.AddRef("PLN", line).AddInt("POS_", line.GetPosition());
    SendOrReport(request);
}

void CStudioProxy::LMUpdateLineState(HPhoneLineBase line, uint16_t state) {
    CProxyRequest request = MakeLineStateRequest(line, state);
    SendOrReport(request);
}

CProxyRequest CStudioProxy::MakeLineStateRequest(const HPhoneLineBase& line, uint16_t state) {
    // An incoming line reports the number it was called on; any other line reports the caller's
    // number.
    const CPhoneNumber number = line.IsIncoming() ? line.GetCalledNumber() : line.GetCallerNumber();
    CProxyRequest request(kUpdateLineStateRequest);
    request.AddRef("PLN", line).AddText("LNUM", number).AddInt("STAT", state).AddInt("POS_", line.GetPosition());
    return request;
}

void CStudioProxy::LMNotifyAvailableLineChange(const CPhoneNumber& number, int32_t available, int32_t used) {
    std::optional<CProxyRequest> request = MakeAvailabilityRequest(number, available, used);
    if (!request)
        return;
    // The number becomes text only for the trace lines.
    const char* text = number;
    // The pair was already recorded as reported, so after a failed send the same pair is not sent
    // again until ForgetReportedAvailability or ClearCache clears it.
    if (request->Send(*this)) {
        TRACE_INFO("LMNotifyAvailableLineChange(%s,%d,%d): Send update OK!\n", text, available, used);
        return;
    }
    TRACE_INFO("LMNotifyAvailableLineChange(%s,%d,%d): Send update failed!\n", text, available, used);
    TRACE_INFO("SendFailed!\n");
}

std::optional<CProxyRequest> CStudioProxy::MakeAvailabilityRequest(const CPhoneNumber& number, int32_t available,
                                                                   int32_t used) {
    bool changed = false;
    {
        // The compare and the record happen under one hold of the lock, so two threads reporting
        // the same pair send it only once.
        CCritSectLock hold(&m_lock);
        // The first time a number is seen, operator[] inserts it with kUnknownLines, -999, for
        // both counts. Its first report is sent unless it is exactly -999 and -999.
        Availability& reported = m_availability[number];
        changed = reported.available != available || reported.used != used;
        reported = Availability{available, used};
    }
    // Example: reporting 3 available and 1 used twice for the same number sends the first report
    // and skips the second.
    if (!changed) {
        const char* text = number;
        TRACE_INFO("LMNotifyAvailableLineChange(%s,%d,%d): No update needed!\n", text, available, used);
        return std::nullopt;
    }
    CProxyRequest request(kAvailableLinesRequest);
    request.AddText("PNUM", number).AddInt("NAVL", available).AddInt("NUSD", used);
    return request;
}

// With the map empty, each number's next report differs from the default and is sent again.
void CStudioProxy::ForgetReportedAvailability() {
    CCritSectLock hold(&m_lock);
    m_availability.clear();
}

CRefString CStudioProxy::GetName() {
    {
        CCritSectLock hold(&m_lock);
        // Only a name that is not empty avoids the request; a studio whose name really is empty is
        // asked every time.
        if (!m_name.IsEmpty())
            return m_name;
    }
    // The lock is not held during the exchange, so two callers may both ask, and the reply that
    // lands last is what stays cached.
    CProxyRequest request(kNameRequest);
    CMessage reply(16, 16);
    // A failed exchange answers an empty name and leaves the cache as it was.
    if (!request.Ask(*this, reply))
        return CRefString();
    CCritSectLock hold(&m_lock);
    m_name = reply.GetString(MakeTag("NAME"));
    return m_name;
}

int32_t CStudioProxy::GetPhoneNumberCount() { return FetchPhoneNumberCount().value_or(0); }

std::optional<int32_t> CStudioProxy::FetchPhoneNumberCount() {
    CProxyRequest request(kNumbersRequest);
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply))
        return std::nullopt;
    // The whole reply is kept, so GetPhoneNumber reads its indexed fields straight from it. A
    // failed exchange leaves the earlier numbers in place.
    CCritSectLock hold(&m_lock);
    m_numbers.Assign(reply);
    // The count comes from the reply's NNUM field.
    return GetReplyCount(reply, "NNUM");
}

bool CStudioProxy::GetPhoneNumber(int32_t index, CPhoneNumber& number, bool* hotline) {
    // The tag is built before the lock is taken. A zero tag is refused just like a missing field.
    const uint32_t numberTag = GetIndexedTag(index, "P");
    CCritSectLock hold(&m_lock);
    if (numberTag == 0 || !m_numbers.HasField(numberTag))
        return false;
    number.AssignStored(m_numbers.GetString(numberTag));
    if (hotline != nullptr)
        *hotline = m_numbers.TestBool(GetIndexedTag(index, "H"));
    return true;
}

int32_t CStudioProxy::GetDirectorCount() {
    CProxyRequest request(kDirectorCountRequest);
    // A failed exchange reads as no directors.
    return AskInt(request, "NDIR").value_or(0);
}

CRefString CStudioProxy::GetDirectorName(int32_t index) {
    CProxyRequest request(kDirectorNameRequest);
    request.AddInt("DNDX", index);
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply))
        return CRefString();
    // m_directorName holds only the latest answer, whichever index it was for; each call asks
    // again.
    CCritSectLock hold(&m_lock);
    m_directorName = reply.GetString(MakeTag("DNAM"));
    return m_directorName;
}

bool CStudioProxy::DirectorHasDevice(int32_t index) {
    CProxyRequest request(kDirectorHasDeviceRequest);
    request.AddInt("DNDX", index);
    // The far studio answers whether the director is free (no device attached); a failed
    // request reads as free, so as no device.
    return AskInt(request, "RES_").value_or(1) == 0;
}

bool CStudioProxy::IsDirectorProducer(int32_t index) {
    CProxyRequest request(kDirectorIsProducerRequest);
    request.AddInt("DNDX", index);
    // A failed exchange reads as not a producer.
    return AskInt(request, "RES_").value_or(0) != 0;
}

void CStudioProxy::ClearCache() {
    // All four caches are cleared under one hold of the lock, so no reader sees them partly
    // cleared.
    CCritSectLock hold(&m_lock);
    m_name.Empty();
    m_directorName.Empty();
    m_numbers.RemoveAll();
    m_availability.clear();
}

bool CStudioProxy::ChangeShow(const char*, const char*) { return false; }

HAppDirBase CStudioProxy::Attach(bool talent, HDirDeviceBase device, const char* password, const char* directorName,
                                 bool ap) {
    // TLNT, DDEV, PASS and DNAM carry the arguments one to one, and ap is mapped to the ISAP
    // value.
    CProxyRequest request(kAttachRequest);
    request.AddBool("TLNT", talent)
        .AddRef("DDEV", device)
        .AddText("PASS", password)
        .AddText("DNAM", directorName)
        .AddInt("ISAP", ap ? kApDevice : kOtherDevice);
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply))
        return HAppDirBase();
    // A failed exchange answers an empty handle; otherwise the handle wraps the object reference
    // from the reply's ADIR field.
    return HAppDirBase(GetObjectRef(reply, MakeTag("ADIR")));
}

bool CStudioProxy::HasPassword() {
    CProxyRequest request(kHasPasswordRequest);
    // The answer is the reply's PASS field; a failed exchange reads as no password.
    return AskInt(request, "PASS").value_or(0) != 0;
}

bool CStudioProxy::CheckPassword(const char* password) {
    CProxyRequest request(kCheckPasswordRequest);
    request.AddText("PASS", password);
    // A failed exchange counts as the password being refused.
    return AskInt(request, "RES_").value_or(0) != 0;
}

bool CStudioProxy::IsActive() {
    CProxyRequest request(kIsActiveRequest);
    // A failed exchange reads as not active.
    return AskInt(request, "RES_").value_or(0) != 0;
}

int32_t CStudioProxy::GetHybridCount() {
    CProxyRequest request(kHybridCountRequest);
    // A failed exchange reads as no hybrids.
    return AskInt(request, "NHYB").value_or(0);
}
