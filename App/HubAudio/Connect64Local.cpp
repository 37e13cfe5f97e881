// Connect64Local: switching the members of a local leg through the Varix devices.
#include "HubAudio/Connect64Local.h"

#include "HubAudio/MvipMgr.h"
#include "HubAudio/Varix.h"
#include "HubAudio/VarixMan.h"
#include "foundation/Trace.h"

#include <algorithm>

TRACE_MODULE_OF(trace_modules::kLc64);

namespace {

// Bits 16-23 of a Varix channel's PCM code tell its card.
int32_t CardOf(int32_t pcm) { return (pcm >> 16) & 0xff; }

bool IsShared(const Route64* endpoint) { return endpoint->IsFlagA() || endpoint->IsFlagB(); }

}  // namespace

bool Connect64Local::DoConnect() {
    std::lock_guard lock(m_lock);
    if (m_members.size() < 2) {
        TRACE_ERROR("ERROR: Connect64Local::DoConnect() called with a list less than 2 nodes.\n");
        return false;
    }
    for (const AuxChannel& aux : m_auxChannels) {
        TRACE_INFO(
            "Warning! LC64::DoConnect() leftover auxMVIPChannel '%d' still allocated, fixup calling chfree()..\n",
            aux.channel);
    }
    ReleaseAuxChannels();
    const size_t shared = SharedMember();
    bool switched = false;
    for (size_t member = 0; member < m_members.size(); ++member) {
        if (member == shared)
            continue;
        // Each pair is switched in the order its members joined.
        const Route64& first = *m_members[std::min(member, shared)];
        const Route64& second = *m_members[std::max(member, shared)];
        switched = ConnectPair(first, second) || switched;
    }
    return switched;
}

size_t Connect64Local::SharedMember() const {
    const auto found = std::find_if(m_members.begin(), m_members.end(), IsShared);
    return found != m_members.end() ? static_cast<size_t>(found - m_members.begin()) : 0;
}

bool Connect64Local::ConnectPair(const Route64& first, const Route64& second) {
    // An endpoint without a timeslot has nothing to switch: joining it would tie the other
    // timeslot to a code that no endpoint carries.
    if (first.GetPcm() == Route64::kNoPcm || second.GetPcm() == Route64::kNoPcm) {
        TRACE_INFO("LC64::DoConnect: an endpoint without a timeslot is not switched\n");
        return false;
    }
    const int cases = (first.IsVarixChannel() ? 2 : 0) + (second.IsVarixChannel() ? 1 : 0);
    switch (cases) {
    case 0:
        return ConnectOffCards(first.GetPcm(), second.GetPcm());
    case 1:
    case 2: {
        CVarix* device = cases == 1 ? second.GetOwner() : first.GetOwner();
        if (device != nullptr)
            static_cast<void>(device->ConnectDuplex(first.GetPcm(), second.GetPcm(), 0));
        return true;
    }
    default:
        return ConnectAcrossCards(first, second);
    }
}

bool Connect64Local::ConnectOffCards(int32_t firstPcm, int32_t secondPcm) {
    TRACE_INFO("INFO:: LC64:DoConnect: Audio connection does not include at least one Nebbit card.\n");
    CVarix* device = GetVarix(0);
    if (device == nullptr)
        return false;
    static_cast<void>(device->ConnectDuplex(firstPcm, secondPcm, 0));
    return true;
}

bool Connect64Local::ConnectAcrossCards(const Route64& first, const Route64& second) {
    CVarix* firstDevice = first.GetOwner();
    CVarix* secondDevice = second.GetOwner();
    if (firstDevice == nullptr || secondDevice == nullptr) {
        TRACE_ERROR("ERROR! LC64:DoConnect: bad or missing VarixDev pointer!\n");
        return false;
    }
    if (CardOf(first.GetPcm()) == CardOf(second.GetPcm()))
        return firstDevice->ConnectDuplex(first.GetPcm(), second.GetPcm(), 0);
    MvipMgr* mvip = MvipMgr::Instance();
    int32_t channel = mvip != nullptr ? mvip->Alloc() : MvipMgr::kNoSlot;
    if (channel == MvipMgr::kNoSlot) {
        TRACE_ERROR("ERROR! LC64:DoConnect: MVIP channel allocation failed!\n");
        return false;
    }
    m_auxChannels.push_back({channel, firstDevice, secondDevice});
    bool toSecond = secondDevice->ConnectDuplex(channel, second.GetPcm(), 0);
    bool toFirst = firstDevice->ConnectDuplex(channel, first.GetPcm(), 1);
    return toSecond && toFirst;
}

void Connect64Local::ReleaseAuxChannels() {
    for (const AuxChannel& aux : m_auxChannels) {
        for (CVarix* device : {aux.firstDevice, aux.secondDevice})
            static_cast<void>(device->Disconnect(aux.channel));
        if (MvipMgr* mvip = MvipMgr::Instance())
            mvip->Free(aux.channel);
    }
    m_auxChannels.clear();
}

void Connect64Local::DoRemove(Route64* endpoint) {
    std::lock_guard lock(m_lock);
    ReleaseAuxChannels();
    // The endpoint leaves the pairs it is in with the members still here. A member without a
    // flag was switched to the shared member alone, so its own timeslot is unswitched; a shared
    // member unswitches its partners' timeslots and keeps its own, which may feed others outside
    // this leg (a ring outlet plays the tone that the ring receiver also hears).
    if (!IsShared(endpoint)) {
        Unswitch(*endpoint);
        return;
    }
    for (Route64* member : m_members) {
        if (member != endpoint)
            Unswitch(IsShared(member) ? *endpoint : *member);
    }
}

void Connect64Local::Unswitch(const Route64& endpoint) {
    const int32_t pcm = endpoint.GetPcm();
    if (pcm == Route64::kNoPcm)
        return;
    if (endpoint.IsVarixChannel()) {
        if (CVarix* device = endpoint.GetOwner())
            static_cast<void>(device->Disconnect(pcm));
        return;
    }
    if (MvipMgr* mvip = MvipMgr::Instance())
        mvip->SetOwner(nullptr, pcm);
}

int32_t Connect64Local::GetAuxMvipChannel() const {
    std::lock_guard lock(m_lock);
    return m_auxChannels.empty() ? kNoMvipChannel : m_auxChannels.front().channel;
}
