// The director's buttons in each handset/speaker state: the device calls and the studio requests
// each press causes, and the state it leaves the director in.
#include "DirectorTestSupport.h"

#include "calls/LineState.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

namespace directors_test {
namespace {

using Texts = std::vector<std::string>;

// talent picks the talent's director and device instead of the producer's; device holds the device
// calls the press causes, studio the studio requests traced, and to the director's state
// afterwards.
struct ButtonCase {
    const char* what;
    bool talent;
    CAppDir::State from;
    std::function<void(CDirDevice&)> press;
    Texts device;
    Texts studio;
    CAppDir::State to;
};

class DirectorButtonTest : public DirectorFixture, public ::testing::WithParamInterface<ButtonCase> {
protected:
    // Brings the director from IDLE to the state through its own buttons.
    void Enter(CDirDevice& device, CAppDir::State state) {
        // Only kHandset and kSpeaker2 take a press to reach; any other state, kSpeaker1 included,
        // leaves the director idle, which is why no case starts from kSpeaker1.
        if (state == CAppDir::kHandset)
            device.Handset(true);
        if (state == CAppDir::kSpeaker2)
            device.SpeakerButton();
        // Lets the pump run the entering presses, so their device calls are recorded before the
        // test takes them away.
        Settle();
    }
};

// Plain functions for the table's presses; the cases that need an argument use lambdas instead.
void Up(CDirDevice& device) { device.Handset(true); }
void Down(CDirDevice& device) { device.Handset(false); }
void Speaker(CDirDevice& device) { device.SpeakerButton(); }

const CAppDir::State kIdle = CAppDir::kIdle;
const CAppDir::State kHandset = CAppDir::kHandset;
const CAppDir::State kSpeaker1 = CAppDir::kSpeaker1;
const CAppDir::State kSpeaker2 = CAppDir::kSpeaker2;

const ButtonCase kCases[] = {
    {"handset up while idle", false, kIdle, Up, {"handset 1"}, {}, kHandset},
    {"handset up at the handset", false, kHandset, Up, {}, {}, kHandset},
    {"handset up at the speaker",
     false,
     kSpeaker2,
     Up,
     {"speaker 0", "handset 1"},
     {"UpdateLinesSpeakerToHandset"},
     kHandset},
    {"handset down while idle goes to the speaker", false, kIdle, Down, {"speaker 1"}, {}, kSpeaker2},
    {"handset down at the handset hangs up", false, kHandset, Down, {"handset 0"}, {"HandleDropActive"}, kIdle},
    {"handset down at the speaker", false, kSpeaker2, Down, {}, {}, kSpeaker2},
    {"speaker while idle", false, kIdle, Speaker, {"speaker 1"}, {}, kSpeaker2},
    {"speaker at the handset",
     false,
     kHandset,
     Speaker,
     {"handset 0", "speaker 1"},
     {"UpdateLinesHandsetToSpeaker"},
     kSpeaker1},
    {"speaker at the speaker hangs up", false, kSpeaker2, Speaker, {"speaker 0"}, {"HandleDropActive"}, kIdle},
    {"a talent's handset brings its aired lines to it",
     true,
     kIdle,
     Up,
     {"handset 1"},
     {"UpdateLinesHybridToDirector"},
     kHandset},
    {"a talent's speaker brings its aired lines to it",
     true,
     kIdle,
     Speaker,
     {"speaker 1"},
     {"UpdateLinesHybridToDirector"},
     kSpeaker2},
    {"a talent hanging up sends its lines back to air",
     true,
     kHandset,
     Down,
     {"handset 0"},
     {"UpdateLinesBackToHybrid", "HandleDropActive"},
     kIdle},
    {"mute", false, kHandset, [](CDirDevice& d) { d.MuteButton(); }, {"mute 1"}, {}, kHandset},
    {"next", false, kSpeaker2, [](CDirDevice& d) { d.NextButton(); }, {}, {"HandleNext"}, kSpeaker2},
    {"record", false, kIdle, [](CDirDevice& d) { d.RecordButton(); }, {}, {"HandleToggleRecord"}, kIdle},
    {"transfer", false, kIdle, [](CDirDevice& d) { d.TransferButton(); }, {}, {"HandleTransfer"}, kIdle},
    {"delay dump",
     false,
     kHandset,
     [](CDirDevice& d) { d.DelayDumpButton(true); },
     {"delaydump 1"},
     {"HandleDelayDump"},
     kHandset},
    {"hold", false, kHandset, [](CDirDevice& d) { d.HoldButton(1); }, {}, {"HandleHoldActive"}, kHandset},
    {"drop", false, kSpeaker2, [](CDirDevice& d) { d.DropButton(0); }, {}, {"HandleDropActive"}, kSpeaker2},
    {"a line button of the second row of twelve in a wide studio",
     false,
     kIdle,
     [](CDirDevice& d) { d.LineButton(14, 0); },
     {},
     {"HandleSelectLine(2,2)"},
     kIdle},
    {"a line button in the first row of twelve of a wide studio",
     false,
     kIdle,
     [](CDirDevice& d) { d.LineButton(5, 3); },
     {},
     {"HandleSelectLine(5,3)"},
     kIdle},
    {"busy all",
     false,
     kIdle,
     [](CDirDevice& d) { d.BusyAllButton(); },
     {"busyall 1", "state 0 0 0x0F20 0", "state 1 0 0x0F20 0", "state 2 0 0x0F20 0"},
     {"HandleToggleBusyAll"},
     kIdle},
    {"refresh",
     false,
     kHandset,
     [](CDirDevice& d) { d.UpdateAll(); },
     {"state 0 0 0x0100 0", "state 1 0 0x0100 0", "state 2 0 0x0100 0", "state 3 0 0x0000 0", "state 4 0 0x0000 0",
      "state 5 0 0x0000 0", "state 6 0 0x0000 0", "state 7 0 0x0000 0", "state 8 0 0x0000 0", "state 9 0 0x0000 0",
      "state 10 0 0x0000 0", "state 11 0 0x0000 0", "mute 0", "record 0", "busyall 0", "speaker 0"},
     {},
     kHandset},
    {"set mode changes nothing", false, kIdle, [](CDirDevice& d) { d.SetModeButton(true); }, {}, {}, kIdle},
};

TEST_P(DirectorButtonTest, CausesItsDeviceCallsAndStudioRequests) {
    const ButtonCase& test = GetParam();
    testing_support::TraceCapture trace({trace_modules::kStudio.number});
    {
        // A talent case drives the talent's device and director, any other case the producer's.
        const HDirDevice& device = test.talent ? talentDevice : producerDevice;
        const HAppDir& director = test.talent ? talent : producer;
        // The handle's operator-> yields the device, so dereferencing it gives the CDirDevice&
        // that Enter and press take.
        Enter(*device.operator->(), test.from);
        // Called for its effect of taking the calls recorded so far, so the comparison below sees
        // only those the press causes.
        Calls(device);
        // Trace lines up to here come from entering the state; only those after this count belong
        // to the press.
        const size_t seen = trace.Lines().size();
        test.press(*device.operator->());
        Settle();
        EXPECT_EQ(Calls(device), test.device);
        const Texts lines = trace.Lines();
        EXPECT_EQ(StudioRequests(Texts(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end())), test.studio);
        int32_t state = -1;
        // The director's state is read on the pump thread, the thread that changes it.
        OnPump([&] { state = director->GetState(); });
        EXPECT_EQ(state, test.to);
    }
}

// A studio of two columns shows its lines 12 to 23 as columns 2 and 3 of rows 0 to 11, and its hold
// and drop buttons in those columns act on columns 0 and 1.
TEST_F(DirectorFixture, ANarrowStudioMapsTheThirdAndFourthColumnsToItsSecondTwelveLines) {
    // Set on the pump before the narrow device is attached, so that device sees a studio of two
    // columns.
    OnPump([&] { s->SetColumnCount(2); });
    HDirDevice device;
    const HAppDir narrow = Attach(device, "narrow", false);
    testing_support::TraceCapture trace({trace_modules::kStudio.number});
    device->LineButton(4, 3);
    device->HoldButton(3);
    device->DropButton(2);
    Settle();
    // The requests arrive in the order the buttons were pressed.
    EXPECT_EQ(StudioRequests(trace.Lines()), (Texts{"HandleSelectLine(16,1)", "HandleHoldActive", "HandleDropActive"}));
    EXPECT_EQ(trace.Count("->>-CStudio::HandleHoldActive(col=1)"), 1);
    EXPECT_EQ(trace.Count("->>-CStudio::HandleDropActive(col=0)"), 1);
}

INSTANTIATE_TEST_SUITE_P(Buttons, DirectorButtonTest, ::testing::ValuesIn(kCases), CaseName<ButtonCase>);

}  // namespace
}  // namespace directors_test
