// Connect64Local: a connection leg between endpoints of this hub, switched by a Varix device,
// with an MVIP bus timeslot when the two endpoints sit on different Varix cards.
//
// Threading: as every leg, on the audio system thread only.
#pragma once

#include "HubAudio/Connect64.h"
#include "HubAudio/Route64.h"

#include <cstdint>

class Connect64Local final : public Connect64 {
public:
    static constexpr int32_t kNoMvipChannel = -1;

    Connect64* GetLegOf(const Route64* endpoint) const override { return endpoint->GetLocalLeg(); }
    void SetLegOf(Route64* endpoint, Connect64* leg) const override { endpoint->SetLocalLeg(leg); }
    // Switches the first two members together.
    bool DoConnect() override;
    void DoRemove(Route64* endpoint) override;
    void AddPath(Route64*, Route64*) override {}

    // The MVIP bus timeslot the leg holds, or kNoMvipChannel.
    int32_t GetAuxMvipChannel() const { return m_nAuxMvipChannel; }

private:
    bool ConnectOffCards(int32_t firstPcm, int32_t secondPcm);
    bool ConnectAcrossCards(const Route64& first, const Route64& second);

    int32_t m_nAuxMvipChannel = kNoMvipChannel;
};
