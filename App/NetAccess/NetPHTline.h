// CNetPHTline: the ISDN line every port builds. For an outgoing call it is
// seized and collects the dialled digits, placing the call on '#' or when the
// dial time-out passes, and it gives the audio layer fixed source addresses
// while a call is being set up (dial tone while seized, busy tone on a
// far-end-busy line).
//
// Threading: as CNetIsdnLine. The dial and seize time-outs run on the time-out
// service's thread, take the port's lock and act only when the time-out is the
// one last armed; a time-out cancelled or re-armed never acts. The destructor
// cancels the time-out and waits for one that is running.
#pragma once

#include "NetAccess/LineTimerService.h"
#include "NetAccess/NetIsdnLine.h"

#include <cstdint>

class CNetPHTline : public CNetIsdnLine, private CLineTimerClient {
public:
    // Collected digits at most, not counting the '#' that ends them.
    static constexpr std::int32_t kMaxDigits = 24;

    CNetPHTline(CIsdnPort* port, std::uint16_t bchan, std::int32_t index);
    ~CNetPHTline() override;

    // In state 9 with no digit yet this arms the seize time-out and gives the
    // dial-tone source; in state 14 the busy-tone source; otherwise the line's
    // own address.
    NodeAddress GetNodeAddress() const override;

    std::int32_t seize(const char* ani) override;
    std::int32_t dial(char digit) override;
    std::int32_t disconnect() override;

    std::int32_t GetTotalDigits() const { return m_TotalDigits; }
    std::int32_t GetExpectedLength() const { return m_expectedLength; }
    const char* GetAniText() const { return m_aniText; }

private:
    void OnLineTimer(std::uint64_t id) override;
    // (Re)arms the one time-out of the line; the caller holds the port lock.
    void ArmTimer(std::uint32_t seconds) const;
    void CancelTimer() const;
    std::int32_t DialLocked(char digit);
    // Drops a seizure: no time-out, no digits, the line idle; the caller holds the port lock.
    void EndSeizure();

    mutable std::uint64_t m_timerId = 0;  // guarded by the port lock
    std::int32_t m_TotalDigits = 0;
    char m_digits[kMaxDigits + 1] = {};
    std::int32_t m_expectedLength = 0;
    std::uint32_t m_dialTimeout = 5;
    std::uint32_t m_seizeTimeout = 15;
    char m_aniText[kLineCallingNumberSize] = "no ANI";
};
