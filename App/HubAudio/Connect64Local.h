// Connect64Local: a connection leg between endpoints of this hub, switched by a Varix device,
// with an MVIP bus timeslot for each pair of members that sit on different Varix cards.
//
// Threading: as every leg, on the audio system thread only.
#pragma once

#include "HubAudio/Connect64.h"
#include "HubAudio/Route64.h"

#include <cstdint>
#include <vector>

class Connect64Local final : public Connect64 {
public:
    static constexpr int32_t kNoMvipChannel = -1;

    Connect64* GetLegOf(const Route64* endpoint) const override { return endpoint->GetLocalLeg(); }
    void SetLegOf(Route64* endpoint, Connect64* leg) const override { endpoint->SetLocalLeg(leg); }
    // Switches the leg's shared member (its first member with a flag, else its first member) to
    // every other member, so that each endpoint on a shared outlet hears it; a leg of two
    // switches its two members as they joined. False when no pair could be switched.
    bool DoConnect() override;
    void DoRemove(Route64* endpoint) override;
    void AddPath(Route64*, Route64*) override {}

    // The first MVIP bus timeslot the leg holds, or kNoMvipChannel.
    int32_t GetAuxMvipChannel() const;

private:
    // A bus timeslot that joins two members on different Varix cards, and the two devices that
    // switch it.
    struct AuxChannel {
        int32_t channel = kNoMvipChannel;
        CVarix* firstDevice = nullptr;
        CVarix* secondDevice = nullptr;
    };

    size_t SharedMember() const;
    bool ConnectPair(const Route64& first, const Route64& second);
    bool ConnectOffCards(int32_t firstPcm, int32_t secondPcm);
    bool ConnectAcrossCards(const Route64& first, const Route64& second);
    // Unswitches and frees every bus timeslot the leg holds.
    void ReleaseAuxChannels();
    // Takes the endpoint's timeslot out of the crosspoints it is in.
    static void Unswitch(const Route64& endpoint);

    // Under m_lock.
    std::vector<AuxChannel> m_auxChannels;
};
