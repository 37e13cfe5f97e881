// The audio system thread: its messages, their order, and the object layer's news of a host
// that died.
#include "AudioTestSupport.h"

#include "HubAudio/AudioSysThread.h"
#include "objects/interfaces/AudioSystemLink.h"

#include <thread>

namespace {

using audio_testing::AudioHubTest;
using audio_testing::TraceCapture;

// Each test gets one simulated device and a running audio thread. TearDown stops the thread before
// the base class closes the devices and clears the device table.
class AudioSysThreadTest : public AudioHubTest {
protected:
    void SetUp() override {
        AudioHubTest::SetUp();
        ASSERT_EQ(OpenHub("devices 1\n"), 1);
        AudioSysStart();
    }
    void TearDown() override {
        AudioSysStop();
        AudioHubTest::TearDown();
    }
    // Posts an empty call to the audio thread. Because the thread runs its queue in order,
    // everything posted before has run once this returns.
    static void Flush() {
        AudioSysCall([] {});
    }
};

// A message of another class, posted to the audio thread by mistake.
class ForeignMessage final : public CAppMsg {
public:
    ForeignMessage() : CAppMsg(12) {}
};

TEST_F(AudioSysThreadTest, UnknownMessagesAreTracedAndTheThreadKeepsRunning) {
    TraceCapture trace({0});
    AudioSysThread* thread = GetAudioSysThread();
    ASSERT_NE(thread, nullptr);
    // Message id 6 is an audio message the thread does not handle, and ForeignMessage carries type
    // 12. Both should leave one trace line each without stopping the thread.
    thread->PostAudio(6);
    ForeignMessage foreign;
    foreign.Set(0, thread);
    // `foreign` lives on this stack frame, so the Flush below must run before the test ends; the
    // thread has then finished with the message.
    thread->Post(&foreign);
    Flush();
    EXPECT_EQ(trace.Count("AudioSysThread::Dispatch: Message id 6 not recognized!"), 1);
    EXPECT_EQ(trace.Count("AudioSysThread::Dispatch: Message type 12 not recognized!"), 1);

    // A connect after the two unknown messages still works. Channels 0 and 1 of the device switch
    // as codes 0x101 and 0x102.
    AudioSysConnect(GetVarix(0)->GetChannel(0), GetVarix(0)->GetChannel(1));
    Flush();
    EXPECT_TRUE(UnitOf(0)->IsJoined(0x101, 0x102));
}

TEST_F(AudioSysThreadTest, ConnectsFromTwoThreadsRunInTheOrderTheyWereQueued) {
    Route64* shared = GetVarix(0)->GetChannel(0);
    // Each thread is joined before the next starts, so the first connect is queued before the
    // second. Channel 1 is code 0x102, channel 2 is 0x103, and the shared channel 0 is 0x101.
    std::thread first([shared] { AudioSysConnect(GetVarix(0)->GetChannel(1), shared); });
    first.join();
    std::thread second([shared] { AudioSysConnect(GetVarix(0)->GetChannel(2), shared); });
    second.join();
    Flush();
    // The plain endpoint left its first partner for the second.
    EXPECT_TRUE(UnitOf(0)->IsJoined(0x103, 0x101));
    // Only one crosspoint is left, so the first pairing of 0x102 with 0x101 was undone.
    EXPECT_EQ(UnitOf(0)->Crosspoints().size(), 1u);
}

TEST_F(AudioSysThreadTest, TheObjectLayersNewsOfADeadHostReclaimsItsChannels) {
    constexpr uint32_t kDeadHost = 0x0A000005;
    CVarix* device = GetVarix(0);
    // Channel 0 goes to the host that dies and channel 1 to another host, kDeadHost + 1. Only the
    // dead host's channel should be freed.
    ASSERT_EQ(device->AllocChan(kDeadHost), 0);
    ASSERT_EQ(device->AllocChan(kDeadHost + 1), 1);
    // The news comes through the object layer; the Flush waits for the reclaim.
    TellAudioSystemHostDied(kDeadHost);
    Flush();
    EXPECT_FALSE(device->IsChannelUsed(0));
    EXPECT_TRUE(device->IsChannelUsed(1));
}

TEST_F(AudioSysThreadTest, AfterStopPostsAreDroppedWithATrace) {
    // The thread is stopped before the capture starts, so only the dropped request is counted.
    // TearDown then calls AudioSysStop on a thread that is already stopped.
    AudioSysStop();
    TraceCapture trace({0});
    AudioSysConnect(GetVarix(0)->GetChannel(0), GetVarix(0)->GetChannel(1));
    EXPECT_EQ(trace.Count("no audio thread; request 0 dropped"), 1);
    EXPECT_TRUE(UnitOf(0)->Crosspoints().empty());
}

}  // namespace
