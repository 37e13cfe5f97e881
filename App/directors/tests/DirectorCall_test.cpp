// A producer and a talent on one studio: the producer screens a ringing call at the handset and
// readies it for air, the talent airs it; each device sees the line states and caller id it
// should, in order. A director left without devices leaves its studio.
#include "DirectorTestSupport.h"

#include "calls/LineState.h"
#include "calls/PhoneLine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace directors_test {
namespace {

using Texts = std::vector<std::string>;

TEST_F(DirectorFixture, ProducerScreensAtTheHandsetAndTheTalentAirsTheCall) {
    RingCall(0, "5551234");
    EXPECT_EQ(Calls(producerDevice), (Texts{"ring 5551234 0", "state 0 0 0x0301 0"}));
    EXPECT_EQ(Calls(talentDevice), (Texts{"ring 5551234 0", "state 0 0 0x0301 0"}));
    OnPump([&] {
        uint16_t state = 0;
        EXPECT_TRUE(producer->GetLineStatus(0, &state, nullptr, nullptr));
        EXPECT_EQ(state, LINE_STATE_RINGING);
        EXPECT_FALSE(producer->GetLineStatus(12, &state, nullptr, nullptr));
        EXPECT_STREQ(producer->GetLineCallerId(0), "5551234");
        EXPECT_STREQ(static_cast<const char*>(producer->GetLineCalledNumber(0).GetPlain()), "100");
    });

    // The producer lifts the handset and takes the call there.
    producerDevice->Handset(true);
    producerDevice->LineButton(0, 0);
    Settle();
    EXPECT_EQ(StateOf(0), LINE_STATE_HANDSET);
    EXPECT_EQ(Calls(producerDevice),
              (Texts{"handset 1", "select 5551234 0 0", "answer 5551234 0 0", "state 0 0 0x0A10 0"}));
    // Each state of the answered call comes with its caller, for a console that did not see it ring.
    EXPECT_EQ(Calls(talentDevice), (Texts{"answer 5551234 0 0", "state 0 0 0x0E20 0"}));

    // Screened: the producer puts it to ready-hold for the talent with the line's button in the
    // second column.
    producerDevice->LineButton(0, 1);
    Settle();
    EXPECT_EQ(StateOf(0), LINE_STATE_READY_HOLD_NEXT);
    EXPECT_EQ(Calls(producerDevice), (Texts{"answer 5551234 0 0", "state 0 0 0x0604 0"}));
    EXPECT_EQ(Calls(talentDevice), (Texts{"answer 5551234 0 0", "state 0 0 0x0604 0"}));

    // The talent airs it on the first hybrid.
    talentDevice->LineButton(0, 0);
    Settle();
    EXPECT_EQ(StateOf(0), LINE_STATE_ON_AIR);
    EXPECT_EQ(Calls(talentDevice), (Texts{"select 5551234 0 0", "answer 5551234 0 0", "state 0 0 0x0808 0"}));
    EXPECT_EQ(Calls(producerDevice), (Texts{"answer 5551234 0 0", "state 0 0 0x0808 0"}));
}

TEST_F(DirectorFixture, DialKeysAfterASeizeAreShownAndDialledOnTheSeizedLine) {
    // Keys before any seize go nowhere.
    producerDevice->DialKeyButton('4');
    Settle();
    EXPECT_TRUE(Calls(producerDevice).empty());

    producerDevice->Handset(true);
    producerDevice->LineButton(0, 0);
    Settle();
    EXPECT_EQ(Calls(producerDevice), (Texts{"handset 1", "seize 0 0", "state 0 0 0x0A10 0"}));
    OnPump([&] {
        for (FakeNetLine* net : nets)
            net->ops.clear();
    });
    // The line is not an inside line, so the outside-line key is dialled like any other.
    producerDevice->DialKeyButton('9');
    producerDevice->DialKeyButton('5');
    Settle();
    EXPECT_EQ(Calls(producerDevice), (Texts{"key 57", "key 53"}));
    // Whichever phone line the seize took dials them.
    Texts dialled;
    OnPump([&] {
        for (FakeNetLine* net : nets)
            dialled.insert(dialled.end(), net->ops.begin(), net->ops.end());
    });
    EXPECT_EQ(dialled, (Texts{"dial 9", "dial 5"}));
}

// On a line that holds an inside line, the studio's outside-line key as the first key after the
// seize drops the inside line and takes an outside line for the studio line; the keys after it
// are dialled on that line.
TEST_F(DirectorFixture, TheOutsideLineKeyFirstOnAnInsideLineTakesAnOutsideLine) {
    producerDevice->Handset(true);
    producerDevice->LineButton(0, 0);
    Settle();
    auto owned = std::make_unique<calls_test::FakeNetLine>();
    calls_test::FakeNetLine* insideNet = owned.get();
    HPhoneLine inside(new CPhoneLine(true));
    inside.GetBody()->Release();
    PhoneLineOf(inside)->AdoptNetLine(std::move(owned));
    OnPump([&] {
        s->SetOutsideLineKey('9');
        s->GetLine(0)->SetPhoneLine(HPhoneLineBase(inside));
        for (calls_test::FakeNetLine* net : nets)
            net->ops.clear();
    });
    Calls(producerDevice);
    producerDevice->DialKeyButton('9');
    producerDevice->DialKeyButton('9');
    Settle();
    EXPECT_EQ(Calls(producerDevice), (Texts{"key 57", "key 57"}));
    OnPump([&] {
        // Dropped by the director, and again by the studio as the phone line the outside line
        // replaces; the second finds it idle already.
        EXPECT_EQ(insideNet->ops, (Texts{"disconnect", "disconnect"})) << "the inside line is dropped";
        const HPhoneLineBase outside = s->GetLine(0)->GetPhoneLine();
        ASSERT_TRUE(outside.IsValid());
        EXPECT_FALSE(outside.IsInsideLine());
        Texts dialled;
        for (calls_test::FakeNetLine* net : nets) {
            for (const std::string& op : net->ops) {
                if (op.rfind("dial", 0) == 0)
                    dialled.push_back(op);
            }
        }
        EXPECT_EQ(dialled, (Texts{"dial 9"})) << "only the second key is dialled";
        s->GetLine(0)->SetPhoneLine(HPhoneLineBase());
    });
}

TEST_F(DirectorFixture, TheRefreshShowsTheSpeakerAsTheStateHasIt) {
    producerDevice->SpeakerButton();
    producerDevice->UpdateAll();
    Settle();
    const Texts calls = Calls(producerDevice);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "speaker 1");
    EXPECT_EQ(calls.back(), "speaker 1");
}

TEST_F(DirectorFixture, RefreshesAskedForWhileOneWaitsMakeOneRefresh) {
    Settle();
    (void)Calls(producerDevice);
    // Asked for while the pump is busy, so that the first still waits for it.
    OnPump([&] {
        for (int i = 0; i < 100; ++i)
            producerDevice->UpdateAll();
    });
    Settle();
    const Texts calls = Calls(producerDevice);
    const auto refreshes = std::count_if(calls.begin(), calls.end(),
                                         [](const std::string& call) { return call.starts_with("speaker "); });
    EXPECT_EQ(refreshes, 1);
    // Once it has run, the next one is made again.
    producerDevice->UpdateAll();
    Settle();
    EXPECT_FALSE(Calls(producerDevice).empty());
}

TEST_F(DirectorFixture, ADirectorWhoseLastDeviceDetachesLeavesItsStudio) {
    auto directorCount = [&] {
        int32_t count = 0;
        OnPump([&] { count = s->GetDirectorCount(); });
        return count;
    };
    ASSERT_EQ(directorCount(), 2);
    // A console joins the producer as its further device; a third one is refused.
    HDirDevice second(new RecordingDevice("second"));
    second.GetBody()->Release();
    HDirDevice third(new RecordingDevice("third"));
    third.GetBody()->Release();
    EXPECT_TRUE(producer->IsFree());
    EXPECT_TRUE(producer->AttachDirDevice(HDirDeviceBase(second)));
    EXPECT_FALSE(producer->AttachDirDevice(HDirDeviceBase(third)));
    EXPECT_FALSE(producer->IsFree());

    // Both devices hear the relays.
    producer->MuteButton();
    Settle();
    EXPECT_EQ(Calls(producerDevice), Texts{"mute 1"});
    EXPECT_EQ(Calls(second), Texts{"mute 1"});

    producer->DetachDirDevice(HDirDeviceBase(producerDevice));
    Settle();
    EXPECT_EQ(directorCount(), 2);
    producer->DetachDirDevice(HDirDeviceBase(second));
    Settle();
    EXPECT_EQ(directorCount(), 1);
    // A detached director ignores its buttons.
    producer->MuteButton();
    Settle();
    EXPECT_TRUE(Calls(second).empty());
}

}  // namespace
}  // namespace directors_test
