// Route64: connecting, moving and disconnecting an audio endpoint.
#include "HubAudio/Route64.h"

#include "HubAudio/Conn64Remote.h"
#include "HubAudio/Connect64Local.h"
#include "HubAudio/RemoteConMan.h"
#include "foundation/Trace.h"

// LeaveLegs is not virtual, so the destructor leaves both legs directly instead of going through
// the overridable Disconnect.
TRACE_MODULE_OF(trace_modules::kRoute64);

Route64::Route64(EndpointMode mode)
    : m_bFlagA(mode == EndpointMode::kShared ? 1 : 0), m_bFlagB(mode == EndpointMode::kHybrid ? 1 : 0) {}

Route64::~Route64() {
    LeaveLegs();
    // A registered endpoint that goes away must not be found by address any more.
    if (RemoteConMan* manager = RemoteConMan::Instance())
        manager->UnregisterRoute64(this);
}

void Route64::LeaveLegs() {
    // Each link is cleared before Remove is called, so the endpoint no longer points at a leg it
    // is in the middle of leaving.
    if (Connect64* remote = m_pRemoteLeg) {
        m_pRemoteLeg = nullptr;
        remote->Remove(this);
    }
    if (Connect64* local = m_pLocalLeg) {
        m_pLocalLeg = nullptr;
        local->Remove(this);
    }
}

Connect64* Route64::MakeLeg(bool local) {
    if (local) {
        m_pLocalLeg = new Connect64Local();
        return m_pLocalLeg;
    }
    m_pRemoteLeg = new Conn64Remote();
    return m_pRemoteLeg;
}

bool Route64::Connect(Route64* other) {
    if (other == nullptr || other == this) {
        TRACE_ERROR("Route64::Connect: refused to connect an endpoint to %s\n",
                    other == nullptr ? "nothing" : "itself");
        return false;
    }
    // A plain partner may be in only one connection, so it leaves its old one before it joins this
    // one.
    if (!other->IsFlagA() && !other->IsFlagB())
        other->Disconnect();
    // Both endpoints on one hub get a local leg; endpoints on different hubs get a remote leg.
    const bool local = GetHost().IsEqual(other->GetHost());
    Connect64* leg = LegOfKind(local);
    // A plain endpoint drops its existing leg of this kind and gets a new one. A shared or hybrid
    // endpoint adds the partner to the leg it already has.
    if (leg != nullptr && !IsFlagA() && !IsFlagB()) {
        leg->Remove(this);
        leg = nullptr;
    }
    if (leg == nullptr)
        leg = MakeLeg(local);
    leg->Create(this, other);
    return true;
}

bool Route64::TransferTo(Route64* other) {
    TRACE_INFO("PROBLEM! Route64::TransferTo called!\n");
    // Only a shared or hybrid endpoint with a local leg hands the move to that leg; every other
    // case becomes a fresh Connect.
    if (m_pLocalLeg != nullptr && (IsFlagA() || IsFlagB())) {
        m_pLocalLeg->TransferTo(this, other);
        return true;
    }
    return Connect(other);
}

void Route64::Disconnect() { LeaveLegs(); }
