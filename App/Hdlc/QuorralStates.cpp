// The Quorral link's association and link states.
#include "Hdlc/QuorralStates.h"

#include "Hdlc/QuorralPort.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"

// Each device link keeps two state objects. A lifelong association state stores or clears the far
// end on the port. A replaceable link state (Probing, Linked or Down) sends probes and switches
// states. Deliver gives each event, under the link's lock, first to the link state, then (except
// ticks) to the association. So a probe is answered with an ack in every link state, and a probe,
// ack or link up moves Down back to Probing.
TRACE_MODULE_OF(trace_modules::kQuorralRxStates);

using namespace hdlc;

void QuorralrxState::Enter() {
    if (m_owner.GetPort().SetLinkRemote(0, -1))
        TRACE_INFO("QuorralrxState::Enter() : Dev %d clear Remote associations!!\n",
                   m_owner.GetPort().GetLinkDeviceIndex());
}

void QuorralrxState::Input(uint32_t code, uint32_t host, int32_t device) {
    switch (code) {
    case kProbe:
        // The ack is sent before the far end is stored, and the prober is associated even while
        // this link stays Probing.
        m_owner.SendLinkMessage(kProbeAck);
        Associate(host, device);
        return;
    case kProbeAck:
        Associate(host, device);
        return;
    case kLinkDown:
        Enter();
        return;
    default:
        return;
    }
}

void QuorralrxState::Associate(uint32_t host, int32_t device) {
    if (m_owner.GetPort().SetLinkRemote(host, device))
        TRACE_INFO("QuorralrxState::Input: Dev %d is discovered to be connected to Host:%08x Dev: %d\n",
                   m_owner.GetPort().GetLinkDeviceIndex(), host, device);
}

void QuorralrxStateProbing::Enter() { m_owner.SendLinkMessage(kProbe); }

void QuorralrxStateProbing::Input(uint32_t code, uint32_t, int32_t) {
    switch (code) {
    case kProbeAck:
        // ChangeTo deletes this object through Exit, so the state must return at once without
        // touching members.
        m_owner.ChangeTo<QuorralrxStateLinked>();
        return;
    case kPollTick:
        Enter();
        return;
    case kLinkDown:
        m_owner.ChangeTo<QuorralrxStateDown>();
        return;
    default:
        return;
    }
}

void QuorralrxStateLinked::Input(uint32_t code, uint32_t, int32_t) {
    if (code == kLinkDown)
        m_owner.ChangeTo<QuorralrxStateDown>();
}

void QuorralrxStateDown::Input(uint32_t code, uint32_t, int32_t) {
    if (code == kProbe || code == kProbeAck || code == kLinkUp)
        m_owner.ChangeTo<QuorralrxStateProbing>();
}

CQuorralLink::CQuorralLink(CQuorralPort& port) : m_port(port) {
    std::lock_guard lock(m_lock);
    m_pAssociation = new QuorralrxState(*this);
    // Enter clears whatever association the port already held, so a new link starts with host 0
    // and device -1.
    m_pAssociation->Enter();
    m_pLinkState = new QuorralrxStateProbing(*this);
    m_state = QuorralLinkState::kProbing;
    m_pLinkState->Enter();
}

CQuorralLink::~CQuorralLink() {
    std::lock_guard lock(m_lock);
    delete m_pLinkState;
    delete m_pAssociation;
}

void CQuorralLink::Deliver(uint32_t code, uint32_t host, int32_t device) {
    std::lock_guard lock(m_lock);
    m_pLinkState->Input(code, host, device);
    // The link state runs first, so a probe received while Down sends Probing's probe before the
    // association's ack, e.g. {probe, probe, ack} in the table test.
    if (code != kPollTick)
        m_pAssociation->Input(code, host, device);
}

QuorralLinkState CQuorralLink::GetState() const {
    std::lock_guard lock(m_lock);
    return m_state;
}

void CQuorralLink::SendLinkMessage(uint32_t code) {
    uint8_t frame[kLinkFrameSize];
    const uint32_t size = WriteLinkFrame({code, GetHostId(), m_port.GetLinkDeviceIndex()}, frame);
    if (!m_port.SendLinkFrame(frame, size))
        TRACE_INFO("CQuorralLink: Dev %d could not send link message %u\n", m_port.GetLinkDeviceIndex(), code);
}
