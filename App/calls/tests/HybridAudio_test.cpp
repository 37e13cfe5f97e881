// A call put on air through the hub's real audio system: the line's timeslot is joined to the
// column's hybrid in the simulated Varix device's crosspoint table when the phone line reports
// its audio, moved to the other hybrid, and released when the call drops.
#include "HubAudioFixture.h"

namespace calls_test {
namespace {

using HybridAudioTest = HubAudioFixture;

TEST_F(HybridAudioTest, OnAirCallIsJoinedToItsColumnsHybridAndReleasedAtTheDrop) {
    RingCall(0);
    OnPump([&] { s->HandleSelectLine(Handle(talent), 0, 0); });
    EXPECT_TRUE(Crosspoints().empty()) << "a ringing call's audio waits for the phone line";
    OnPump([&] { PhoneLineOf(phoneLines[0])->PostPhLineEvent(MSG_AUDIO_READY); });
    Settle();
    EXPECT_EQ(Crosspoints(), Points({{0x103, 5}})) << "channel 2 joined to hybrid 0's timeslot";
    OnPump([&] { s->HandleSelectLine(Handle(talent), 0, 1); });
    EXPECT_EQ(Crosspoints(), Points({{0x103, 6}})) << "moved to hybrid 1";
    OnPump([&] {
        nets[0]->state = net_line_state::kIdle;
        PhoneLineOf(phoneLines[0])->PostPhLineEvent(MSG_DROP_LINE);
    });
    Settle();
    EXPECT_TRUE(Crosspoints().empty());
    OnPump([&] { EXPECT_EQ(StateOf(0), LINE_STATE_IDLE); });
}

}  // namespace
}  // namespace calls_test
