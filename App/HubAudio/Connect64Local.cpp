// Connect64Local: switching the members of a local leg through the Varix devices.
#include "HubAudio/Connect64Local.h"

#include "HubAudio/MvipMgr.h"
#include "HubAudio/Varix.h"
#include "HubAudio/VarixMan.h"
#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kLc64);

namespace {

// Bits 16-23 of a Varix channel's PCM code tell its card.
int32_t CardOf(int32_t pcm) { return (pcm >> 16) & 0xff; }

}  // namespace

bool Connect64Local::DoConnect() {
    std::lock_guard lock(m_lock);
    if (m_members.size() < 2) {
        TRACE_ERROR("ERROR: Connect64Local::DoConnect() called with a list less than 2 nodes.\n");
        return false;
    }
    const Route64& first = *m_members[0];
    const Route64& second = *m_members[1];
    if (m_nAuxMvipChannel != kNoMvipChannel) {
        TRACE_INFO(
            "Warning! LC64::DoConnect() leftover auxMVIPChannel '%d' still allocated, fixup calling chfree()..\n",
            m_nAuxMvipChannel);
        if (MvipMgr* mvip = MvipMgr::Instance())
            mvip->Free(m_nAuxMvipChannel);
        m_nAuxMvipChannel = kNoMvipChannel;
    }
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
    m_nAuxMvipChannel = channel;
    bool toSecond = secondDevice->ConnectDuplex(channel, second.GetPcm(), 0);
    bool toFirst = firstDevice->ConnectDuplex(channel, first.GetPcm(), 1);
    return toSecond && toFirst;
}

void Connect64Local::DoRemove(Route64* endpoint) {
    std::lock_guard lock(m_lock);
    CVarix* device = endpoint->GetOwner();
    if (m_nAuxMvipChannel != kNoMvipChannel) {
        if (device != nullptr)
            static_cast<void>(device->Disconnect(m_nAuxMvipChannel));
        if (MvipMgr* mvip = MvipMgr::Instance())
            mvip->Free(m_nAuxMvipChannel);
        m_nAuxMvipChannel = kNoMvipChannel;
    }
    const int32_t pcm = endpoint->GetPcm();
    if (pcm == Route64::kNoPcm)
        return;
    if (endpoint->IsVarixChannel()) {
        if (device != nullptr)
            static_cast<void>(device->Disconnect(pcm));
        return;
    }
    if (MvipMgr* mvip = MvipMgr::Instance())
        mvip->SetOwner(nullptr, pcm);
}
