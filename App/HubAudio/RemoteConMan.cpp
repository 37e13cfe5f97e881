// RemoteConMan: the endpoint registry, spans and the requests of other hubs.
#include "HubAudio/RemoteConMan.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/QuorralCardHandler.h"
#include "HubAudio/Route64.h"
#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"

#include <algorithm>
#include <atomic>

TRACE_MODULE_OF(trace_modules::kRemoteConMan);

namespace {

bool IsDeviceIndex(int32_t device) { return device >= 0 && device < RemoteConMan::kDeviceCount; }

// Words of a dword-array field, or null when the field holds fewer than `count`.
const uint32_t* WordsOf(const CMessage& request, const char* tag, size_t count) {
    uint32_t packed = MakeTag(tag);
    if (request.GetFieldLength(packed) < count)
        return nullptr;
    return request.GetDwordArray(packed);
}

std::atomic<RemoteConMan*> g_installed{nullptr};

NodeAddress AddressFromWords(const uint32_t* words) {
    NodeAddress address;
    static_cast<void>(address.Set(HostId(words[0]), static_cast<int32_t>(words[1]), static_cast<int32_t>(words[2])));
    return address;
}

}  // namespace

// Each read is one atomic load, so any thread may call it without the manager's lock.
RemoteConMan* RemoteConMan::Instance() { return g_installed.load(); }

void RemoteConMan::Install(RemoteConMan* manager) { g_installed.store(manager); }

// The compare-exchange clears the pointer only if it still holds this manager, so a manager that
// was replaced cannot wipe out the one installed after it.
void RemoteConMan::Uninstall(RemoteConMan* manager) { g_installed.compare_exchange_strong(manager, nullptr); }

bool RegisterRemoteConMan() {
    RemoteConMan* manager = RemoteConMan::Instance();
    if (manager == nullptr)
        return false;
    CObjDirWriteLock directory;
    // The directory's write lock is held for the whole registration. An invalid lock gives false
    // without trying to register.
    return directory.IsValid() && directory->RegisterObj(HNetObj(manager), 0);
}

int32_t RemoteConMan::AllocDevice() {
    std::lock_guard lock(m_lock);
    // Indexes come from a counter and are never given back: calls return 0, 1, up to 72, and -1
    // from then on.
    if (m_nNextDevice >= kDeviceCount)
        return -1;
    return m_nNextDevice++;
}

bool RemoteConMan::RegisterRoute64(int32_t device, Route64* endpoint) {
    if (!IsDeviceIndex(device) || endpoint == nullptr) {
        TRACE_ERROR("RemoteConMan::RegisterRoute64: ERROR! Registering Route64 out of range!\n");
        return false;
    }
    std::lock_guard lock(m_lock);
    std::vector<Route64*>& list = m_devices[device];
    if (list.size() >= kChannelsPerDevice) {
        TRACE_ERROR("ERROR: RemoteConMan::RegisterRoute64: Channel count exceeded for DevIndex %d\n", device);
        return false;
    }
    NodeAddress address;
    // The channel is the endpoint's position in the list. UnregisterRoute64 leaves a null in place
    // rather than erasing, so later positions never shift, and a removed endpoint's position still
    // counts toward the limit of 30.
    static_cast<void>(address.Set(HostId(::GetHostId()), device, static_cast<int32_t>(list.size())));
    endpoint->SetNodeAddress(address);
    list.push_back(endpoint);
    return true;
}

void RemoteConMan::UnregisterRoute64(const Route64* endpoint) {
    std::lock_guard lock(m_lock);
    for (std::vector<Route64*>& list : m_devices)
        std::replace(list.begin(), list.end(), const_cast<Route64*>(endpoint), static_cast<Route64*>(nullptr));
    std::replace(m_tones.begin(), m_tones.end(), const_cast<Route64*>(endpoint), static_cast<Route64*>(nullptr));
}

Route64* RemoteConMan::FindRoute64(int32_t device, int32_t channel) const {
    std::lock_guard lock(m_lock);
    // Past the list's end is null. So is a position that was unregistered, because it holds null.
    if (!IsDeviceIndex(device) || channel < 0 || static_cast<size_t>(channel) >= m_devices[device].size())
        return nullptr;
    return m_devices[device][channel];
}

void RemoteConMan::SetLocalToneEndpoint(int32_t number, Route64* endpoint) {
    // Tone numbers run 1 to 4 and are stored at 0 to 3. Other numbers are ignored.
    if (number < 1 || number > kToneEndpointCount)
        return;
    std::lock_guard lock(m_lock);
    m_tones[number - 1] = endpoint;
}

bool RemoteConMan::TranslateSpecialR64(NodeAddress& address) const {
    if (address.GetDevice() != NodeAddress::kLocalToneDevice)
        return false;
    int32_t number = address.GetChannel();
    std::lock_guard lock(m_lock);
    // An unknown tone number leaves the address untouched. Since its device lies beyond 72, the
    // bounds check in ConnectByRef then refuses it.
    if (number < 1 || number > kToneEndpointCount || m_tones[number - 1] == nullptr) {
        TRACE_ERROR("ERROR:RemoteConMan::TranslateSpecialR64: Unknown LOCAL_TONE_DEVICE requested: %d\n", number);
        return false;
    }
    address = m_tones[number - 1]->GetNodeAddress();
    return true;
}

void RemoteConMan::AddCardHandler(QuorralCardHandler* handler) {
    std::lock_guard lock(m_lock);
    // The first handler finds no last one to link after; the line says so, as it always has, as
    // information: nothing is wrong.
    if (m_handlers.empty())
        TRACE_INFO("ERROR: QuorralCardHandler::GetLast : GetFirst is null!\n");
    m_handlers.push_back(handler);
}

void RemoteConMan::RemoveCardHandler(QuorralCardHandler* handler) {
    std::lock_guard lock(m_lock);
    // Every entry equal to the handler is removed.
    std::erase(m_handlers, handler);
}

QuorralCardHandler* RemoteConMan::FindCardHandler(int32_t device) const {
    std::lock_guard lock(m_lock);
    for (QuorralCardHandler* handler : m_handlers) {
        if (handler->GetDeviceIndex() == device)
            return handler;
    }
    return nullptr;
}

QuorralCardHandler* RemoteConMan::FindLinkTo(uint32_t host) const {
    std::lock_guard lock(m_lock);
    for (QuorralCardHandler* handler : m_handlers) {
        // A far end that is unknown has host 0, so 0 never matches any handler.
        if (host != 0 && handler->GetRemoteHost() == host)
            return handler;
    }
    return nullptr;
}

bool RemoteConMan::HasLinkToHost(uint32_t host) const { return FindLinkTo(host) != nullptr; }

Span RemoteConMan::AllocSpan(uint32_t requester) {
    // Held throughout, so that the handler stays listed (and alive) while a service thread uses it.
    std::lock_guard lock(m_lock);
    // The lock is recursive, so FindLinkTo can lock again while AllocSpan holds it.
    QuorralCardHandler* handler = FindLinkTo(requester);
    if (handler == nullptr) {
        TRACE_ERROR("RemoteConMan: Cannot find link to host %08x\n", requester);
        return Span();
    }
    int32_t channel = handler->AllocChan(requester);
    if (channel == QuorralCardHandler::kNoChannel) {
        TRACE_ERROR("RemoteConMan: No channels free on link to host %08x\n", requester);
        return Span();
    }
    Span span;
    if (!span.m_near.Set(HostId(::GetHostId()), handler->GetDeviceIndex(), channel) ||
        !span.m_far.Set(HostId(requester), handler->GetRemoteDevice(), channel)) {
        // If either end cannot be set, the channel is given back so that a failed span leaves no
        // channel marked used.
        handler->FreeChan(channel);
        return Span();
    }
    // The reference numbers channels across devices starting at 1. Device 2, channel 5 gives 2 ×
    // 30 + 5 + 1 = 66, and device 0, channel 0 gives 1.
    span.m_nReference = static_cast<uint32_t>(handler->GetDeviceIndex()) * kChannelsPerDevice + channel + 1;
    TRACE_INFO(
        "RemoteConMan: AllocSpan allocated span on:\n\t DevNum = %d, ChanNum = %d, DestinationDevNum=%d, "
        "Requester=%08x\n",
        handler->GetDeviceIndex(), channel, handler->GetRemoteDevice(), requester);
    return span;
}

void RemoteConMan::FreeSpan(NodeAddress address) {
    // An address without a device frees nothing, nor does a device with no handler.
    if (address.GetDevice() == NodeAddress::kNoDevice)
        return;
    QuorralCardHandler* handler = FindCardHandler(address.GetDevice());
    if (handler == nullptr)
        return;
    TRACE_INFO("Freeing span: DevIdx = %d, ChanIdx = %d\n", address.GetDevice(), address.GetChannel());
    handler->FreeChan(address.GetChannel());
}

Route64* RemoteConMan::LookUpForConnect(const NodeAddress& address, int which) const {
    std::lock_guard lock(m_lock);
    int32_t device = address.GetDevice();
    // There is no bounds check here. ConnectByRef has already checked both devices before calling
    // this.
    if (m_devices[device].empty()) {
        TRACE_ERROR("RCM: CbR%d - No audio devices registered for device index %d\n", which, device);
        return nullptr;
    }
    Route64* endpoint = FindRoute64(device, address.GetChannel());
    if (endpoint == nullptr) {
        TRACE_ERROR("RCM: CbR%d - No audio devices match channel index %d on device %d\n", which, address.GetChannel(),
                    device);
        return nullptr;
    }
    return endpoint;
}

bool RemoteConMan::ConnectByRef(NodeAddress a, NodeAddress b) {
    // The return values are ignored: any address that is not a tone passes on unchanged.
    TranslateSpecialR64(a);
    TranslateSpecialR64(b);
    TRACE_INFO("RCM::ConnectByRef (Dev %d, Chan %d) <----> (Dev %d, Chan %d)\n", a.GetDevice(), a.GetChannel(),
               b.GetDevice(), b.GetChannel());
    // Both ends must be registered devices of this hub, 0 to 72.
    if (!IsDeviceIndex(a.GetDevice()) || !IsDeviceIndex(b.GetDevice())) {
        TRACE_ERROR("RCM: Device Index out of bounds\n");
        return false;
    }
    Route64* first = LookUpForConnect(a, 1);
    if (first == nullptr)
        return false;
    Route64* second = LookUpForConnect(b, 2);
    if (second == nullptr)
        return false;
    if (!first->Connect(second)) {
        TRACE_INFO("RCM - local connect failed\n");
        return false;
    }
    TRACE_INFO("RCM - local connect successful\n");
    return true;
}

void RemoteConMan::DisconnectByRef(NodeAddress address) {
    TranslateSpecialR64(address);
    // An address that is out of range or unknown finds no endpoint and is ignored.
    if (Route64* endpoint = FindRoute64(address.GetDevice(), address.GetChannel()))
        endpoint->Disconnect();
}

void RemoteConMan::HostDied(uint32_t host) {
    std::vector<QuorralCardHandler*> handlers;
    {
        std::lock_guard lock(m_lock);
        // The list is copied and the lock released before reclaiming, so the manager's lock is not
        // held while endpoints disconnect.
        handlers = m_handlers;
    }
    for (QuorralCardHandler* handler : handlers)
        handler->ReclaimChannelsOf(host);
}

void RemoteConMan::Dispatch(CMessage& request) {
    // A span needs the channel table alone; served here, it never waits behind this hub's audio
    // thread, which may be waiting on the very hub that asks.
    if (static_cast<int32_t>(request.GetId()) == kRequestAllocSpan) {
        ServeAllocSpan(request);
        return;
    }
    AudioSysPostRemoteRequest(request);
}

void RemoteConMan::HandleRequestOnAudioThread(CMessage& request) {
    switch (static_cast<int32_t>(request.GetId())) {
    case kRequestConnectByRef:
        ServeConnectByRef(request);
        return;
    case kRequestDisconnectByRef:
        ServeAddressRequest(request, false);
        return;
    case kRequestFreeSpan:
        ServeAddressRequest(request, true);
        return;
    // Any ID outside these three, including a span request that reached this thread, is only
    // traced.
    default:
        TRACE_ERROR("RemoteConMan::Dispatch: Error: Unknown message (%d)!\n", static_cast<int32_t>(request.GetId()));
        return;
    }
}

void RemoteConMan::ServeAllocSpan(CMessage& request) {
    const uint32_t sender = static_cast<uint32_t>(request.GetIntByTagString("H_ID"));
    // A refused request is answered with the empty span's -1 ends, as a failed allocation is,
    // so that the requester does not wait out its time-out.
    Span span;
    // The hub named in HSID must be the sender itself: a hub can only ask for a span toward
    // itself. FindLinkTo then looks for the link that leads to that sender.
    if (!request.HasTag("HSID") || static_cast<uint32_t>(request.GetIntByTagString("HSID")) != sender)
        TRACE_ERROR("RemoteConMan::Dispatch: AllocSpan for host %08x refused from host %08x\n",
                    static_cast<uint32_t>(request.GetIntByTagString("HSID")), sender);
    else
        span = AllocSpan(sender);
    // The reply carries the near device, near channel, far device and far channel, in that order.
    const uint32_t ends[4] = {
        static_cast<uint32_t>(span.m_near.GetDevice()), static_cast<uint32_t>(span.m_near.GetChannel()),
        static_cast<uint32_t>(span.m_far.GetDevice()), static_cast<uint32_t>(span.m_far.GetChannel())};
    CMessage reply(16, 16);
    reply.CopyReplyHeader(&request);
    if (!reply.SetDwordArrayByTagString("ENDS", 4, ends) || !SendResult(reply))
        TRACE_ERROR("RemoteConMan::Dispatch: AllocSpan reply to %08x not sent\n", sender);
}

void RemoteConMan::ServeConnectByRef(CMessage& request) {
    // Six words are two addresses of three words each: host, device, channel.
    const uint32_t* words = WordsOf(request, "RRFS", 6);
    if (words == nullptr) {
        TRACE_ERROR("RemoteConMan::Dispatch: ConnectByRef without its two addresses refused\n");
        return;
    }
    NodeAddress a = AddressFromWords(words);
    NodeAddress b = AddressFromWords(words + 3);
    bool connected = false;
    // Both ends must belong to this hub. In every case a reply is sent, with RES_ set to 1 only
    // when the connect worked.
    if (a.GetHost().GetValue() != ::GetHostId() || b.GetHost().GetValue() != ::GetHostId())
        TRACE_ERROR("RemoteConMan::Dispatch: ConnectByRef names endpoints of another hub; refused\n");
    else
        connected = ConnectByRef(a, b);
    CMessage reply(16, 16);
    reply.CopyReplyHeader(&request);
    if (!reply.SetIntByName("RES_", connected ? 1 : 0) || !SendResult(reply))
        TRACE_ERROR("RemoteConMan::Dispatch: ConnectByRef reply not sent\n");
}

namespace {

// The address of a request that names one endpoint of this hub ("RRFT"); false, traced when it
// is not one, or silently for an address without device (which asks for nothing).
bool ReadOwnAddress(const CMessage& request, NodeAddress& address) {
    const int32_t id = static_cast<int32_t>(request.GetId());
    const uint32_t* words = WordsOf(request, "RRFT", 3);
    if (words == nullptr) {
        TRACE_ERROR("RemoteConMan::Dispatch: request %d without its address refused\n", id);
        return false;
    }
    // A device of kNoDevice is checked before the address is built, so a request that names
    // nothing is dropped without a trace.
    if (static_cast<int32_t>(words[1]) == NodeAddress::kNoDevice)
        return false;
    address = AddressFromWords(words);
    if (!address.IsSet()) {
        TRACE_ERROR("RemoteConMan::Dispatch: request %d names no endpoint (dev %d, chan %d); refused\n", id,
                    static_cast<int32_t>(words[1]), static_cast<int32_t>(words[2]));
        return false;
    }
    // A request that names another hub's endpoint is refused, so this hub acts only on its own
    // endpoints.
    if (address.GetHost().GetValue() != GetHostId()) {
        TRACE_ERROR("RemoteConMan::Dispatch: request %d names an endpoint of another hub; refused\n", id);
        return false;
    }
    return true;
}

}  // namespace

void RemoteConMan::ServeAddressRequest(CMessage& request, bool freeSpan) {
    NodeAddress address;
    // The caller of either request gets no reply from here.
    if (!ReadOwnAddress(request, address))
        return;
    if (!freeSpan) {
        DisconnectByRef(address);
        return;
    }
    // Only the hub a channel was allocated for gives it back.
    const uint32_t sender = static_cast<uint32_t>(request.GetIntByTagString("H_ID"));
    QuorralCardHandler* handler = FindCardHandler(address.GetDevice());
    // A refusal happens only when the channel is in use for a different host. A free channel, or a
    // device with no handler, falls through to FreeSpan, which then finds nothing to change.
    if (handler != nullptr && handler->IsChannelUsed(address.GetChannel()) &&
        handler->GetChannelOwner(address.GetChannel()) != sender) {
        TRACE_ERROR("RemoteConMan::Dispatch: FreeSpan of dev %d, chan %d refused from host %08x\n", address.GetDevice(),
                    address.GetChannel(), sender);
        return;
    }
    FreeSpan(address);
}
