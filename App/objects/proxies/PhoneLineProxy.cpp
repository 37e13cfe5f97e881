// CPhoneLineProxy: the phone-line requests to another hub and the caches that save them.
#include "objects/proxies/PhoneLineProxy.h"

#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "objects/directory/IndexedTag.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/interfaces/AudioEndpointServices.h"
#include "objects/interfaces/HStudioBase.h"

TRACE_MODULE_OF(trace_modules::kPhoneLineProxy);

namespace {

// Ids of the requests this proxy sends; 3005 is never sent from here.
enum PhoneLineRequestId : uint32_t {
    kSetStudioRequest = 3000,
    kDropRequest = 3001,
    kDialKeyRequest = 3002,
    kCallerIdRequest = 3003,
    kCalledNumberRequest = 3004,
    kNumbersRequest = 3006,
    kIsCalledNumberRequest = 3007,
    kIsIdleRequest = 3008,
    kInUseRequest = 3009,
    kRouteRequest = 3010,
    kIsInsideLineRequest = 3011,
};

const uint32_t kResultTag = MakeTag("RES_");
// The route comes back as an array of dwords; GetRoute64 reads it only when it has at least
// kRouteLength entries.
const uint32_t kRouteTag = MakeTag("RRFT");
// "RRFT" holds host id, device and channel.
constexpr size_t kRouteLength = 3;

// Without audio services the endpoint is null, and each audio step below checks for that first, so
// the proxy still works without audio.
Route64* CreateEndpoint(CAudioEndpointServices* audio) {
    return audio != nullptr ? audio->CreateProxyEndpoint() : nullptr;
}

// The line's numbers from the reply to request 3006; an empty list when it has none.
std::unique_ptr<TList<CPhoneNumber>> ReadNumbers(const CMessage& reply) {
    // Even an empty list is returned; GetFirstPhoneNumber decides not to keep it.
    auto numbers = std::make_unique<TList<CPhoneNumber>>();
    const int32_t count = GetReplyCount(reply, "NNUM");
    for (int32_t i = 0; i < count; ++i) {
        CPhoneNumber number;
        number.AssignStored(reply.GetString(GetIndexedTag(i)));
        numbers->AddTail(number);
    }
    return numbers;
}

}  // namespace

// m_pAudio is declared before m_pEndpoint and so is set first, which CreateEndpoint needs because
// it reads m_pAudio.
CPhoneLineProxy::CPhoneLineProxy() : m_pAudio(GetAudioEndpointServices()), m_pEndpoint(CreateEndpoint(m_pAudio)) {}

CPhoneLineProxy::~CPhoneLineProxy() {
    // The endpoint goes back to the same services that made it.
    if (m_pEndpoint != nullptr)
        m_pAudio->DeleteEndpoint(m_pEndpoint);
}

void CPhoneLineProxy::Dispatch(CMessage&) {
    TRACE_ERROR("CPhoneLineProxy::Dispatch: Error: Should never get here!\n");
    TRACE_ASSERT(false);
}

void CPhoneLineProxy::SetAddressLocked(const NodeAddress& address, int32_t pcm) {
    // The address and PCM code are stored even without an endpoint, so GetRoute64 sees the address
    // as known and stops asking.
    m_address = address;
    m_nPcm = pcm;
    if (m_pEndpoint == nullptr)
        return;
    m_pAudio->SetNodeAddress(*m_pEndpoint, m_address);
    m_pAudio->SetPcm(*m_pEndpoint, m_nPcm);
}

NodeAddress CPhoneLineProxy::AddressOnLinesHub(uint32_t host, int32_t device, int32_t channel) const {
    // Host 0 is "this hub" to the hub that said it: a line names its own hub's tones so while it
    // is seized or dialled, and here they are the line's hub's, not this one's.
    NodeAddress address;
    // Example: a reply naming host 7 keeps host 7, while host 0 becomes GetHostId(). The result of
    // Set is not checked.
    static_cast<void>(address.Set(HostId(host == 0 ? GetHostId() : host), device, channel));
    return address;
}

Route64* CPhoneLineProxy::GetRoute64() {
    {
        CCritSectLock hold(&m_lock);
        // kNoDevice means the address is not known yet. The lock is let go before the request,
        // because it is never held while a request is under way.
        if (m_address.GetDevice() != NodeAddress::kNoDevice)
            return m_pEndpoint;
    }
    CProxyRequest request(kRouteRequest);
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply))
        return nullptr;
    const uint32_t* route = reply.GetDwordArray(kRouteTag);
    if (route == nullptr || reply.GetFieldLength(kRouteTag) < kRouteLength)
        return m_pEndpoint;
    const NodeAddress address = AddressOnLinesHub(route[0], static_cast<int32_t>(route[1]),
                                                  static_cast<int32_t>(route[2]));
    CCritSectLock hold(&m_lock);
    // Only the address is replaced; the PCM code stays as it was, since only SetRoute64Address
    // sets it. If two threads both asked, the later write wins.
    SetAddressLocked(address, m_nPcm);
    return m_pEndpoint;
}

void CPhoneLineProxy::SetRoute64Address(uint32_t host, int32_t device, int32_t channel, uint32_t pcm) {
    const NodeAddress address = AddressOnLinesHub(host, device, channel);
    CCritSectLock hold(&m_lock);
    SetAddressLocked(address, static_cast<int32_t>(pcm));
}

// A studio of this hub drops a call on a line of another hub: the line hangs up on its own hub,
// as it would for a studio there.
void CPhoneLineProxy::Drop() {
    if (!CProxyRequest(kDropRequest).Send(*this))
        TRACE_ERROR("SendFailed!\n");
}

void CPhoneLineProxy::DialKey(char key) {
    CProxyRequest request(kDialKeyRequest);
    // Going through signed char gives the same int whether plain char is signed or not; for
    // example, byte 0xFF is sent as -1.
    request.AddInt("KEY_", static_cast<signed char>(key));
    if (!request.Send(*this))
        TRACE_ERROR("SendFailed!\n");
}

CRefString CPhoneLineProxy::GetCallerId() {
    {
        CCritSectLock hold(&m_lock);
        // An empty cache means the value was never asked for or was cleared. An empty caller id
        // from the far side stays empty, so the next call asks again.
        if (!m_callerId.IsEmpty())
            return m_callerId;
    }
    CProxyRequest request(kCallerIdRequest);
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply))
        return CRefString();
    CCritSectLock hold(&m_lock);
    m_callerId = reply.GetString(MakeTag("C_ID"));
    return m_callerId;
}

CPhoneNumber CPhoneLineProxy::GetCalledNumber() {
    {
        CCritSectLock hold(&m_lock);
        if (!m_calledNumber.IsEmpty())
            return m_calledNumber;
    }
    CProxyRequest request(kCalledNumberRequest);
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply))
        return CPhoneNumber();
    CCritSectLock hold(&m_lock);
    // The cached number is read from its stored text form, as the list numbers are.
    m_calledNumber.AssignStored(reply.GetString(MakeTag("CNUM")));
    return m_calledNumber;
}

const CPhoneNumber* CPhoneLineProxy::GetFirstPhoneNumber(NumberPosition& position) {
    TList<CPhoneNumber>* numbers = nullptr;
    {
        CCritSectLock hold(&m_lock);
        numbers = m_pNumbers.get();
    }
    if (numbers == nullptr) {
        CProxyRequest request(kNumbersRequest);
        CMessage reply(16, 16);
        if (!request.Ask(*this, reply))
            return nullptr;
        std::unique_ptr<TList<CPhoneNumber>> received = ReadNumbers(reply);
        // An empty answer is not kept, so that the next call asks again.
        if (received->GetCount() == 0)
            return nullptr;
        CCritSectLock hold(&m_lock);
        // The cache is checked again because another thread may have filled it during the request.
        // The first list stored wins and this one is freed, so the pointers already handed out
        // stay valid.
        if (m_pNumbers == nullptr)
            m_pNumbers = std::move(received);
        numbers = m_pNumbers.get();
    }
    // Walking the list outside the lock is allowed because a stored list is never changed or
    // replaced.
    return numbers->GetFirstPtr(position);
}

const CPhoneNumber* CPhoneLineProxy::GetNextPhoneNumber(NumberPosition& position) {
    TList<CPhoneNumber>* numbers = nullptr;
    {
        CCritSectLock hold(&m_lock);
        numbers = m_pNumbers.get();
    }
    // Before GetFirstPhoneNumber has stored a list, this answers null.
    return numbers != nullptr ? numbers->GetNextPtr(position) : nullptr;
}

HLineManagerBase CPhoneLineProxy::GetLineManager() {
    CObjDirReadLock directory;
    if (!directory.IsValid())
        return HLineManagerBase();
    // The directory is searched by this proxy's host id, so the answer is a line manager of the
    // line's hub. An invalid read lock gives the empty handle.
    return HLineManagerBase(directory->FindFirstObject(GetHostId(), OT_LINE_MANAGER));
}

// An atomic flag, so no lock is taken.
void CPhoneLineProxy::SetHotlineReserved(bool reserved) { m_bHotlineReserved = reserved; }

bool CPhoneLineProxy::IsHotlineReserved() { return m_bHotlineReserved; }

bool CPhoneLineProxy::AskFlag(uint32_t messageId, const CPhoneNumber* number) {
    CProxyRequest request(messageId);
    if (number != nullptr)
        request.AddText("PNUM", *number);
    CMessage reply(16, 16);
    // Both "no" and a failed exchange answer false, so the caller cannot tell them apart.
    return request.Ask(*this, reply) && reply.GetInt(kResultTag) != 0;
}

bool CPhoneLineProxy::IsCalledNumber(const CPhoneNumber& number) {
    TRACE_INFO("CPhoneLineProxy::IsCalledNumber!\n");
    return AskFlag(kIsCalledNumberRequest, &number);
}

bool CPhoneLineProxy::IsIdle() {
    TRACE_INFO("CPhoneLineProxy::IsIdle\n");
    return AskFlag(kIsIdleRequest, nullptr);
}

bool CPhoneLineProxy::IsInsideLine() {
    TRACE_INFO("CPhoneLineProxy::IsInsideLine\n");
    return AskFlag(kIsInsideLineRequest, nullptr);
}

bool CPhoneLineProxy::InUse() {
    TRACE_INFO("CPhoneLineProxy::InUse!\n");
    return AskFlag(kInUseRequest, nullptr);
}

void CPhoneLineProxy::DisconnectAudio() {
    // m_pEndpoint is a const pointer, fixed at construction, so it is read without the lock.
    if (m_pEndpoint != nullptr)
        m_pAudio->Disconnect(*m_pEndpoint);
}

// Only the caller id and the called number are cleared. The number list and the audio address
// stay, so only those two are asked for again.
void CPhoneLineProxy::ClearCachedInfo() {
    CCritSectLock hold(&m_lock);
    m_callerId.Empty();
    m_calledNumber.Empty();
}

void CPhoneLineProxy::SetCachedCalledNumber(const CPhoneNumber& number) {
    CCritSectLock hold(&m_lock);
    m_calledNumber = number;
}

void CPhoneLineProxy::SetCachedCallerId(const char* text) {
    CCritSectLock hold(&m_lock);
    m_callerId = text;
}

// Answers kNoPosition until SetPosition is called.
int32_t CPhoneLineProxy::GetPosition() { return m_nPosition; }

void CPhoneLineProxy::SetPosition(int32_t position) { m_nPosition = position; }

void CPhoneLineProxy::SetStudio(CStudioBase* studio) {
    CProxyRequest request(kSetStudioRequest);
    request.AddRef("STU", HStudioBase(studio));
    // One-way; a failure is only traced.
    if (!request.Send(*this))
        TRACE_ERROR("SendFailed!\n");
}
