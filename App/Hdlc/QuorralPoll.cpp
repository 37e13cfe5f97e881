// CQuorralPoll: ticking every device's link.
#include "Hdlc/QuorralPoll.h"

#include "Hdlc/QuorralStates.h"

// Owns a scheduler that drives Dispatch every kPeriodMs; each Dispatch delivers a poll tick to
// every listed link, which only a probing link acts on.
CQuorralPoll::CQuorralPoll(std::vector<CQuorralLink*> links)
    : m_links(std::move(links)), m_pScheduler(std::make_unique<CScheduler>(this, 0, kPeriodMs)) {}

CQuorralPoll::~CQuorralPoll() { Shutdown(); }

void CQuorralPoll::Start() { m_pScheduler->Start(); }

void CQuorralPoll::Shutdown() { m_pScheduler->Shutdown(); }

bool CQuorralPoll::Dispatch(CAppMsg*) {
    for (CQuorralLink* link : m_links)
        link->Deliver(hdlc::kPollTick);
    return true;
}
