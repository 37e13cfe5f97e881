// CQuorralPoll: the tick of the Quorral links, every 2000 ms on a scheduler thread of its own,
// that makes a probing link probe again.
//
// Threading and lifetime: made and started at start-up when at least one device is open; the
// tick runs on the scheduler's thread. Its owner stops it with Shutdown (also run by the
// destructor) before the links go.
#pragma once

#include "foundation/MessageTarget.h"
#include "foundation/Scheduler.h"

#include <cstdint>
#include <memory>
#include <vector>

class CQuorralLink;

class CQuorralPoll final : public CMsgTarget {
public:
    static constexpr uint32_t kPeriodMs = 2000;

    explicit CQuorralPoll(std::vector<CQuorralLink*> links);
    ~CQuorralPoll() override;

    void Start();
    void Shutdown();

    // The tick: code 3 to the link state of every device.
    bool Dispatch(CAppMsg* message) override;

private:
    const std::vector<CQuorralLink*> m_links;
    std::unique_ptr<CScheduler> m_pScheduler;
};
