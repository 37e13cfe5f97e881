// MvipMgr: the free chain of MVIP bus timeslots, their drivers and the ringing sound.
#include "HubAudio/MvipMgr.h"

#include "HubAudio/Connect64.h"
#include "HubAudio/RemoteConMan.h"
#include "HubAudio/Varix.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/net/DottedHostId.h"

#include <atomic>
#include <utility>
#include <vector>

TRACE_MODULE_OF(trace_modules::kMvipMgr);

namespace {

// The channels of the studio hub's device 0 that carry the two ringing sounds.
constexpr int32_t kRingChannelA = 3;
constexpr int32_t kRingChannelB = 2;

// Bus timeslots run from 0 to kSlotCount - 1. Free ignores any other value and ReserveSlot refuses
// it.
bool IsBusSlot(int32_t slot) { return slot >= 0 && slot < MvipMgr::kSlotCount; }

// A PCM code's bus slot is its low 12 bits, so 0x10005 gives slot 5.
int32_t BusSlotOf(int32_t pcm) { return pcm & 0xfff; }

std::atomic<MvipMgr*> g_installed{nullptr};

}  // namespace

MvipMgr* MvipMgr::Instance() { return g_installed.load(); }

void MvipMgr::Install(MvipMgr* manager) { g_installed.store(manager); }

void MvipMgr::Uninstall(MvipMgr* manager) { g_installed.compare_exchange_strong(manager, nullptr); }

MvipMgr::MvipMgr() { ResetChainLocked(); }

MvipMgr::~MvipMgr() {
    for (Route64* endpoint : {&m_ringReceiverA, &m_ringReceiverB, &m_ringSourceA, &m_ringSourceB})
        endpoint->Disconnect();
    ClearOutlet(m_ringOutletA);
    ClearOutlet(m_ringOutletB);
}

// Chains every slot in ascending order: 0 → 1 → … → kSlotCount - 1 → kNoSlot. A slot handed out
// gets kNoSlot as its link. The constructor calls this before any other thread can see the
// manager.
void MvipMgr::ResetChainLocked() {
    m_nHead = 0;
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        m_next[slot] = slot + 1 < kSlotCount ? slot + 1 : kNoSlot;
}

// Pops the head of the chain. With a chain of 0→1→2, Alloc returns 0, the head becomes 1, and slot
// 0's link is cleared to mark it in use.
int32_t MvipMgr::Alloc() {
    std::lock_guard lock(m_mutex);
    if (m_nHead == kNoSlot)
        return kNoSlot;
    int32_t slot = m_nHead;
    m_nHead = m_next[slot];
    m_next[slot] = kNoSlot;
    return slot;
}

void MvipMgr::Free(int32_t slot) {
    if (!IsBusSlot(slot))
        return;
    std::lock_guard lock(m_mutex);
    if (m_next[slot] != kNoSlot || m_nHead == slot) {
        // Already free: linking it again would make a loop in the chain.
        TRACE_ERROR("MvipMgr::Free: slot %d is free already\n", slot);
        return;
    }
    // Pushes the slot back at the head, so the slot freed last is the next one allocated.
    m_next[slot] = m_nHead;
    m_nHead = slot;
}

// Takes a given slot out of the free chain wherever it sits, so Alloc never hands it out. Returns
// false when the slot is out of range or in use.
bool MvipMgr::ReserveSlot(int32_t slot) {
    if (!IsBusSlot(slot))
        return false;
    std::lock_guard lock(m_mutex);
    if (m_next[slot] == kNoSlot && m_nHead != slot)
        return false;
    if (m_nHead == slot) {
        m_nHead = m_next[slot];
    } else {
        // Finds the slot's predecessor in the chain by scanning m_next from slot 0.
        int32_t previous = 0;
        while (previous < kSlotCount && m_next[previous] != slot)
            ++previous;
        if (previous == kSlotCount)
            return false;
        m_next[previous] = m_next[slot];
    }
    m_next[slot] = kNoSlot;
    return true;
}

int32_t MvipMgr::CountFree() const {
    std::lock_guard lock(m_mutex);
    int32_t count = 0;
    // The walk is capped just above kSlotCount, so a chain that loops cannot keep it going.
    for (int32_t slot = m_nHead; slot != kNoSlot && count <= kSlotCount; slot = m_next[slot])
        ++count;
    return count;
}

// Records which device switches the slot. A different earlier owner is disconnected first, so only
// one device drives a slot. Passing null disconnects the earlier owner and leaves the slot
// unowned.
void MvipMgr::SetOwner(CVarix* device, int32_t pcm) {
    int32_t slot = BusSlotOf(pcm);
    if (!IsBusSlot(slot))
        return;
    CVarix* previous = m_owners[slot];
    if (previous != nullptr && previous != device)
        static_cast<void>(previous->Disconnect(slot));
    m_owners[slot] = device;
}

// Forgets the owner without disconnecting it, unlike SetOwner.
void MvipMgr::ClearOwner(int32_t pcm) {
    int32_t slot = BusSlotOf(pcm);
    if (IsBusSlot(slot))
        m_owners[slot] = nullptr;
}

CVarix* MvipMgr::GetOwner(int32_t pcm) const {
    int32_t slot = BusSlotOf(pcm);
    return IsBusSlot(slot) ? m_owners[slot] : nullptr;
}

// Clears every slot the device owns, without calling it, so the device is not reached later
// through m_owners.
void MvipMgr::ForgetDevice(const CVarix* device) {
    for (CVarix*& owner : m_owners) {
        if (owner == device)
            owner = nullptr;
    }
}

void MvipMgr::ConnectRingSound(Route64* endpoint) {
    if (endpoint == nullptr)
        return;
    // The hub that played the ringing sound may have gone since the last search: another is
    // looked for at once, and with none the endpoint is left as it is.
    FindRingingSource();
    // Only outlet A's sound is joined to the endpoint.
    if (m_ringOutletA.GetPcm() != Route64::kNoPcm)
        m_ringOutletA.Connect(endpoint);
}

bool MvipMgr::RegisterRingReceivers(int32_t deviceIndex) {
    RemoteConMan* manager = RemoteConMan::Instance();
    for (auto [receiver, pcm] :
         {std::pair{&m_ringReceiverA, kRingReceiverPcmA}, std::pair{&m_ringReceiverB, kRingReceiverPcmB}}) {
        // Each receiver's PCM is taken out of the free chain before it is registered. The loop
        // stops at the first refusal, which may leave receiver A already reserved and registered.
        if (!ReserveSlot(pcm) || manager == nullptr || !manager->RegisterRoute64(deviceIndex, receiver)) {
            TRACE_ERROR("MvipMgr::RegisterRingReceivers: device index %d or timeslot %d refused\n", deviceIndex, pcm);
            return false;
        }
        receiver->SetPcm(pcm);
    }
    return true;
}

bool MvipMgr::GiveTimeslot(Route64& endpoint) {
    const int32_t slot = Alloc();
    if (slot == kNoSlot) {
        TRACE_ERROR("MvipMgr::GiveTimeslot: no MVIP timeslot left for an endpoint\n");
        return false;
    }
    // The endpoint's PCM is the bus slot number itself.
    endpoint.SetPcm(slot);
    return true;
}

void MvipMgr::TakeBackTimeslot(Route64& endpoint) {
    Free(endpoint.GetPcm());
    endpoint.SetPcm(Route64::kNoPcm);
}

namespace {

// The host of every studio the directory knows, one entry per studio, in the directory's order.
std::vector<uint32_t> CollectStudioHosts() {
    std::vector<uint32_t> studioHosts;
    CObjDirReadLock directory;
    if (!directory.IsValid())
        return studioHosts;
    CObjDirEnum hosts = directory->EnumHosts();
    uint32_t host = 0;
    for (bool more = hosts.First(host); more; more = hosts.Next(host)) {
        CObjDirIterator studios = directory->EnumObjects(host, OT_STUDIO);
        TRACE_INFO("Going to check %d studios on host %08x..\n", static_cast<int>(studios.GetCount()), host);
        // One entry is added per studio, so a host with three studios is listed three times. A
        // host of 0 is entered as GetHostId().
        studioHosts.insert(studioHosts.end(), studios.GetCount(), host == 0 ? GetHostId() : host);
    }
    return studioHosts;
}

}  // namespace

void MvipMgr::FindRingingSource(uint32_t skippedHost) {
    // Does nothing before start or while outlet A holds a source. Otherwise it keeps the first
    // host, other than skippedHost, on which both ring channels give a partner with a timeslot.
    // With no such host, both outlets are cleared.
    if (!m_bStarted.load() || m_ringOutletA.GetPcm() != Route64::kNoPcm)
        return;
    TRACE_INFO("Looking for ringing audio source..\n");
    for (uint32_t host : CollectStudioHosts()) {
        if (host == skippedHost)
            continue;
        if (!FindSourceOn(host, m_ringReceiverA, m_ringSourceA, m_ringOutletA, kRingChannelA))
            continue;
        if (!FindSourceOn(host, m_ringReceiverB, m_ringSourceB, m_ringOutletB, kRingChannelB))
            continue;
        m_nSourceHost = host;
        TRACE_INFO("INFO:: Found Ringing sound source at Studio IP %s\n", CDottedHostId(host).Text());
        return;
    }
    ClearOutlet(m_ringOutletA);
    ClearOutlet(m_ringOutletB);
}

Route64* MvipMgr::SourceOn(uint32_t host, Route64& source, int32_t channel) {
    // This hub's own channel is found where the far hub's manager would find it for a span.
    if (host == GetHostId()) {
        const RemoteConMan* manager = RemoteConMan::Instance();
        return manager != nullptr ? manager->FindRoute64(kRingSourceDevice, channel) : nullptr;
    }
    // A far host's channel is reached through the member source, once its address is set to that
    // host's ring source device and channel.
    return source.Set(HostId(host), kRingSourceDevice, channel) ? &source : nullptr;
}

bool MvipMgr::FindSourceOn(uint32_t host, Route64& receiver, Route64& source, Route64& outlet, int32_t channel) {
    Route64* endpoint = SourceOn(host, source, channel);
    // Without a local leg there is no partner to read, so the receiver is disconnected again and
    // holds nothing.
    if (endpoint == nullptr || !receiver.Connect(endpoint) || receiver.GetLocalLeg() == nullptr) {
        receiver.Disconnect();
        return false;
    }
    Route64* partner = receiver.GetLocalLeg()->GetPartner(&receiver);
    // A partner without a timeslot carries no sound to play.
    if (partner == nullptr || partner->GetPcm() == Route64::kNoPcm) {
        receiver.Disconnect();
        return false;
    }
    // The outlet takes the partner's device and timeslot, so an endpoint joined to the outlet is
    // switched to the timeslot the ringing sound arrives on. Its address is this hub's host with
    // device and channel 0.
    outlet.SetOwner(partner->GetOwner());
    outlet.SetPcm(partner->GetPcm());
    NodeAddress address;
    if (address.Set(HostId(GetHostId()), 0, 0))
        outlet.SetNodeAddress(address);
    return true;
}

void MvipMgr::ClearOutlet(Route64& outlet) {
    // Disconnects first, so its leg lets go of it before its timeslot and owner are reset.
    outlet.Disconnect();
    outlet.SetPcm(Route64::kNoPcm);
    outlet.SetOwner(nullptr);
    outlet.SetNodeAddress(NodeAddress());
}

void MvipMgr::RipDownRingSound(uint32_t host) {
    // Acts only for the host now playing the ringing sound; m_nSourceHost is 0 while there is
    // none.
    if (host == 0 || host != m_nSourceHost)
        return;
    TRACE_INFO("Ripping down Ringing sound\n");
    // The calls that heard it (ringing or held) hear another hub's ringing sound, if there is one.
    std::vector<Route64*> listeners;
    // The listeners are read before ClearOutlet, because ClearOutlet disconnects outlet A and may
    // delete its leg.
    if (const Connect64* leg = m_ringOutletA.GetLocalLeg())
        listeners = leg->GetMembers();
    std::erase(listeners, &m_ringOutletA);
    // The receivers' slots lose their owner devices without a Disconnect call.
    ClearOwner(m_ringReceiverA.GetPcm());
    ClearOwner(m_ringReceiverB.GetPcm());
    ClearOutlet(m_ringOutletA);
    ClearOutlet(m_ringOutletB);
    m_nSourceHost = 0;
    // The dying hub's spans are freed after this; its next run is found at the next pool update.
    FindRingingSource(host);
    if (m_ringOutletA.GetPcm() == Route64::kNoPcm)
        return;
    // Each earlier listener is joined to the new outlet A.
    for (Route64* listener : listeners)
        m_ringOutletA.Connect(listener);
}
