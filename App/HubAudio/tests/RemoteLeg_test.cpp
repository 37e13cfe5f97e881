// Remote connection legs: the span is allocated by the manager of the smaller host id and each
// end connected by its own hub's manager; the far hub's manager is a recording stand-in here.
#include "RemoteLegFixture.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Conn64Remote.h"
#include "objects/directory/ObjDirLock.h"

namespace {

using audio_testing::kOwnHost;
using audio_testing::TraceCapture;

using audio_testing::kFarHost;

std::string Text(const NodeAddress& address) {
    return std::to_string(address.GetHost().GetValue()) + "/" + std::to_string(address.GetDevice()) + "/" +
           std::to_string(address.GetChannel());
}

// The far hub's manager as this hub sees it: answers what the far hub would and records calls.
class FarManager final : public RemoteConManBase {
public:
    Span AllocSpan(uint32_t requester) override {
        calls.push_back("alloc " + std::to_string(requester));
        return Span();
    }
    bool ConnectByRef(NodeAddress a, NodeAddress b) override {
        calls.push_back("connect " + Text(a) + " " + Text(b));
        return true;
    }
    void DisconnectByRef(NodeAddress address) override { calls.push_back("disconnect " + Text(address)); }
    void FreeSpan(NodeAddress address) override { calls.push_back("free " + Text(address)); }
    void Dispatch(CMessage&) override {}

    std::vector<std::string> calls;
};

class FarStudio;

class RemoteLegTest : public audio_testing::TRemoteLegTest<FarManager> {
protected:
    // Registers the ring receivers, and the far hub's studio in the directory: the hub whose
    // ringing sound they may join.
    MvipMgr& ReceiversAndFarStudio(FarStudio& studio);
};

TEST_F(RemoteLegTest, ConnectAllocatesASpanHereAndConnectsBothEnds) {
    ASSERT_TRUE(m_line.Connect(&m_farLine));
    ASSERT_NE(m_line.GetRemoteLeg(), nullptr);
    EXPECT_EQ(m_line.GetRemoteLeg(), m_farLine.GetRemoteLeg());
    // This hub has the smaller id: it allocated channel 0 of its link for the far hub.
    EXPECT_TRUE(GetVarix(0)->IsChannelUsed(0));
    EXPECT_EQ(GetVarix(0)->GetChannelOwner(0), kFarHost);
    EXPECT_TRUE(UnitOf(0)->IsJoined(5, 0x101));
    ASSERT_EQ(m_far.calls.size(), 1u);
    EXPECT_EQ(m_far.calls[0], "connect " + Text(m_farLine) + " " + std::to_string(kFarHost) + "/4/0");
    std::vector<PathNode> path = static_cast<Conn64Remote*>(m_line.GetRemoteLeg())->GetPath();
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0].m_bDone, 1);

    m_line.Disconnect();
    EXPECT_EQ(m_line.GetRemoteLeg(), nullptr);
    EXPECT_EQ(m_farLine.GetRemoteLeg(), nullptr);
    EXPECT_EQ(m_line.GetLocalLeg(), nullptr);
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(0));
    EXPECT_TRUE(UnitOf(0)->Crosspoints().empty());
    ASSERT_EQ(m_far.calls.size(), 2u);
    EXPECT_EQ(m_far.calls[1], "disconnect " + std::to_string(kFarHost) + "/4/0");
}

// Two legs cross to the far hub when it goes (or this hub, stopping, lets it go first): their
// removal says once, at information level, that its manager is gone.
TEST_F(RemoteLegTest, TeardownAfterTheFarHubIsGoneKeepsTheChannelsForHostDied) {
    Route64 other(EndpointMode::kPlain);
    other.SetPcm(6);
    ASSERT_TRUE(other.Set(HostId(kOwnHost), 9, 0));
    Route64 otherFar(EndpointMode::kPlain);
    ASSERT_TRUE(otherFar.Set(HostId(kFarHost), 7, 4));
    ASSERT_TRUE(m_line.Connect(&m_farLine));
    ASSERT_TRUE(other.Connect(&otherFar));
    {
        CObjDirWriteLock directory;
        directory->UnregisterHost(kFarHost);
    }
    TraceCapture trace({0, 76});
    m_line.Disconnect();
    other.Disconnect();
    EXPECT_EQ(trace.Count("RC64: DoRemove - Cannot find Remote Connection Manager for 0a000002"), 1);
    EXPECT_EQ(trace.Count("e: RC64: DoRemove"), 0) << "the hub that went leaves nothing to act on";
    EXPECT_EQ(m_line.GetRemoteLeg(), nullptr);
    EXPECT_EQ(m_line.GetLocalLeg(), nullptr);
    EXPECT_EQ(other.GetRemoteLeg(), nullptr);
    EXPECT_TRUE(UnitOf(0)->Crosspoints().empty());
    // The spans stay taken until the far hub's death is handled.
    EXPECT_TRUE(GetVarix(0)->IsChannelUsed(0));
    EXPECT_TRUE(GetVarix(0)->IsChannelUsed(1));
    m_managers.GetRemoteConMan().HostDied(kFarHost);
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(0));
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(1));
}

TEST_F(RemoteLegTest, AnEndpointWithoutAddressIsRefused) {
    TraceCapture trace({0, 76});
    Route64 nowhere(EndpointMode::kPlain);
    ASSERT_TRUE(m_line.Connect(&nowhere));
    EXPECT_TRUE(trace.Count("Conn64Remote::DoConnect Invalid NodeAddress in PathNode!") > 0);
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(0));
    EXPECT_TRUE(m_far.calls.empty());
}

TEST_F(RemoteLegTest, ASmallerFarHostIsAskedForTheSpan) {
    TraceCapture trace({0, 76});
    Route64 smaller(EndpointMode::kPlain);
    ASSERT_TRUE(smaller.Set(HostId(kOwnHost - 1), 7, 3));
    ASSERT_TRUE(m_line.Connect(&smaller));
    EXPECT_TRUE(trace.Count("RC64: AllocSpan - Cannot find Remote Connection Manager for HostID=0a000000") > 0);
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(0));
}

// A studio of the far hub, as its proxy sits in this hub's directory.
class FarStudio final : public CNetObj {
public:
    FarStudio() : CNetObj(OT_STUDIO) {}
    void Dispatch(CMessage&) override {}
};

MvipMgr& RemoteLegTest::ReceiversAndFarStudio(FarStudio& studio) {
    MvipMgr& mvip = m_managers.GetMvipMgr();
    mvip.RegisterRingReceivers(m_managers.GetRemoteConMan().AllocDevice());
    studio.SetHostId(kFarHost);
    CObjDirWriteLock directory;
    EXPECT_TRUE(directory->RegisterObj(HNetObj(&studio), kFarHost));
    return mvip;
}

TEST_F(RemoteLegTest, TheRingingSoundComesFromAStudioHubThroughSpansAndGoesWithIt) {
    FarStudio studio;
    MvipMgr& mvip = ReceiversAndFarStudio(studio);
    TraceCapture trace({75});
    mvip.FindRingingSource();
    EXPECT_EQ(trace.Count("Looking for ringing audio source.."), 0) << "not before start-up sets the flag";

    mvip.SetStarted(true);
    mvip.FindRingingSource();
    EXPECT_EQ(trace.Count("Going to check 1 studios on host 0a000002.."), 1);
    EXPECT_EQ(trace.Count("INFO:: Found Ringing sound source at Studio IP 10.0.0.2"), 1);
    EXPECT_EQ(mvip.GetRingSourceHost(), kFarHost);
    // Each ringing sound arrives on a channel of this hub's link, which its outlet now plays.
    EXPECT_EQ(mvip.GetRingOutlet(0).GetPcm(), GetVarix(0)->GetChannel(0)->GetPcm());
    EXPECT_EQ(mvip.GetRingOutlet(1).GetPcm(), GetVarix(0)->GetChannel(1)->GetPcm());
    ASSERT_EQ(m_far.calls.size(), 2u);
    EXPECT_EQ(m_far.calls[0].rfind("connect " + std::to_string(kFarHost) + "/0/3 ", 0), 0u) << m_far.calls[0];
    EXPECT_EQ(m_far.calls[1].rfind("connect " + std::to_string(kFarHost) + "/0/2 ", 0), 0u) << m_far.calls[1];

    // Two lines hear the same sound.
    Route64 second(EndpointMode::kPlain);
    second.SetPcm(6);
    ASSERT_TRUE(second.Set(HostId(kOwnHost), 9, 0));
    mvip.ConnectRingSound(&m_line);
    mvip.ConnectRingSound(&second);
    EXPECT_EQ(m_line.GetLocalLeg(), second.GetLocalLeg());
    EXPECT_EQ(mvip.GetRingOutlet(0).GetLocalLeg()->GetMemberCount(), 3u);

    mvip.RipDownRingSound(kFarHost + 7);
    EXPECT_EQ(mvip.GetRingSourceHost(), kFarHost) << "another host's death leaves the sound alone";
    // The far hub dies as the hub learns it: gone from the directory, then ripped down; no other
    // studio plays a ringing sound.
    {
        CObjDirWriteLock directory;
        directory->UnregisterHost(kFarHost);
    }
    mvip.RipDownRingSound(kFarHost);
    EXPECT_EQ(trace.Count("Ripping down Ringing sound"), 1);
    EXPECT_EQ(mvip.GetRingSourceHost(), 0u);
    EXPECT_EQ(mvip.GetRingOutlet(0).GetPcm(), Route64::kNoPcm);
    EXPECT_FALSE(mvip.GetRingOutlet(0).IsSet());
    EXPECT_EQ(m_line.GetLocalLeg(), nullptr);
    EXPECT_EQ(second.GetLocalLeg(), nullptr);
    m_managers.GetRemoteConMan().HostDied(kFarHost);
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(0));
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(1));
    // A call put on hold now finds no ringing sound to hear and is left as it is.
    TraceCapture legs({76});
    mvip.ConnectRingSound(&m_line);
    EXPECT_EQ(m_line.GetLocalLeg(), nullptr);
    EXPECT_EQ(m_line.GetRemoteLeg(), nullptr);
    EXPECT_EQ(legs.Count("Conn64Remote::DoConnect Invalid NodeAddress in PathNode!"), 0);
}

// A studio hub that restarts is learned anew before its last run is declared dead: the ringing
// sound is not joined again to that hub on spans that its death then frees, which left the ring
// receivers holding timeslots with no sound, so that no later search looked again.
TEST_F(RemoteLegTest, TheRingingSoundOfAHubThatDiesIsFoundAgainOnlyOnceItsOldSpansAreFreed) {
    FarStudio studio;
    MvipMgr& mvip = ReceiversAndFarStudio(studio);
    mvip.SetStarted(true);
    mvip.FindRingingSource();
    ASSERT_EQ(mvip.GetRingSourceHost(), kFarHost);

    // The hub's next run stands in the directory as its last one dies.
    mvip.RipDownRingSound(kFarHost);
    EXPECT_EQ(mvip.GetRingSourceHost(), 0u) << "the dying hub is passed over";
    EXPECT_EQ(mvip.GetRingOutlet(0).GetPcm(), Route64::kNoPcm);
    m_managers.GetRemoteConMan().HostDied(kFarHost);
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(0));
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(1));

    // The next pool update finds the new run's sound on fresh spans.
    mvip.FindRingingSource();
    EXPECT_EQ(mvip.GetRingSourceHost(), kFarHost);
    EXPECT_EQ(mvip.GetRingOutlet(0).GetPcm(), GetVarix(0)->GetChannel(0)->GetPcm());
    EXPECT_TRUE(GetVarix(0)->IsChannelUsed(0));
    EXPECT_TRUE(GetVarix(0)->IsChannelUsed(1));
    {
        CObjDirWriteLock directory;
        directory->UnregisterHost(kFarHost);
    }
    mvip.RipDownRingSound(kFarHost);
    m_managers.GetRemoteConMan().HostDied(kFarHost);
}

constexpr uint32_t kOtherHost = kOwnHost + 2;

// The hub's second device is cabled to another studio hub, whose manager stands in the directory.
class TwoStudioHubsTest : public RemoteLegTest {
protected:
    TwoStudioHubsTest() { m_devices = 2; }
    void SetUp() override {
        RemoteLegTest::SetUp();
        ASSERT_TRUE(GetVarix(1)->SetRemote(kOtherHost, audio_testing::kFarVarix));
        m_other.SetHostId(kOtherHost);
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(m_otherObject, kOtherHost));
    }

    HNetObj m_otherObject{MakeFar()};
    FarManager& m_other = static_cast<FarManager&>(*m_otherObject.GetBody());
};

TEST_F(TwoStudioHubsTest, CallsThatHeardADeadHubsRingingSoundHearAnotherStudioHubs) {
    MvipMgr& mvip = m_managers.GetMvipMgr();
    mvip.RegisterRingReceivers(m_managers.GetRemoteConMan().AllocDevice());
    FarStudio studios[2];
    const uint32_t hosts[2] = {kFarHost, kOtherHost};
    for (int i = 0; i < 2; ++i) {
        CObjDirWriteLock directory;
        studios[i].SetHostId(hosts[i]);
        EXPECT_TRUE(directory->RegisterObj(HNetObj(&studios[i]), hosts[i]));
    }
    mvip.SetStarted(true);
    mvip.FindRingingSource();
    mvip.ConnectRingSound(&m_line);
    // The hub that plays the sound dies as the hub learns it: gone from the directory first.
    const uint32_t dead = mvip.GetRingSourceHost();
    const int survivor = dead == kFarHost ? 1 : 0;
    {
        CObjDirWriteLock directory;
        directory->UnregisterHost(dead);
    }
    mvip.RipDownRingSound(dead);
    m_managers.GetRemoteConMan().HostDied(dead);
    EXPECT_EQ(mvip.GetRingSourceHost(), hosts[survivor]);
    EXPECT_EQ(mvip.GetRingOutlet(0).GetPcm(), GetVarix(survivor)->GetChannel(0)->GetPcm());
    const Connect64* leg = m_line.GetLocalLeg();
    EXPECT_TRUE(leg != nullptr && leg->IsMember(&mvip.GetRingOutlet(0))) << "the line hears the other hub's sound";
    CObjDirWriteLock directory;
    directory->UnregisterHost(hosts[survivor]);
}

constexpr uint32_t kBoardHost = kOwnHost - 1;

// The board's hub as this studio hub sees it: its id is the smaller, so it allocates the spans
// on the cable to this hub's second device, channel after channel, and connects its own ends.
class BoardManager final : public RemoteConManBase {
public:
    Span AllocSpan(uint32_t requester) override {
        Span span;
        EXPECT_TRUE(span.m_near.Set(HostId(kBoardHost), audio_testing::kFarVarix, m_nNext));
        EXPECT_TRUE(span.m_far.Set(HostId(requester), cabledDevice, m_nNext));
        span.m_nReference = static_cast<uint32_t>(++m_nNext);
        return span;
    }
    bool ConnectByRef(NodeAddress, NodeAddress) override { return true; }
    void DisconnectByRef(NodeAddress) override {}
    void FreeSpan(NodeAddress) override {}
    void Dispatch(CMessage&) override {}

    // This hub's device at the other end of the cable.
    int32_t cabledDevice = -1;

private:
    int32_t m_nNext = 0;
};

// This hub's second device is cabled to the board's hub, whose manager stands in the directory.
class BoardHubTest : public RemoteLegTest {
protected:
    BoardHubTest() { m_devices = 2; }
    void SetUp() override {
        RemoteLegTest::SetUp();
        ASSERT_TRUE(GetVarix(1)->SetRemote(kBoardHost, audio_testing::kFarVarix));
        m_board.cabledDevice = GetVarix(1)->GetDeviceIndex();
        m_board.SetHostId(kBoardHost);
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(m_boardObject, kBoardHost));
    }

    HNetObj m_boardObject{[] {
        auto* board = new BoardManager();
        HNetObj handle(board);
        board->Release();
        return handle;
    }()};
    BoardManager& m_board = static_cast<BoardManager&>(*m_boardObject.GetBody());
};

// A call on air joins this hub's endpoint to a span the board's hub allocated, and the board's
// hub joined another span to an endpoint here (its ringing sound); the board's hub dies, its end
// of the cable fell silent before its death is learned. Every span to it is let go here; the
// span this hub allocated for another hub stays.
TEST_F(BoardHubTest, EverySpanToABoardHubThatDiedIsLetGoOnThisSide) {
    Route64 onAir(EndpointMode::kPlain);
    ASSERT_TRUE(onAir.Set(HostId(kBoardHost), 9, 1));
    ASSERT_TRUE(m_line.Connect(&onAir));
    Route64 sound(EndpointMode::kPlain);
    sound.SetPcm(7);
    ASSERT_TRUE(m_managers.GetRemoteConMan().RegisterRoute64(m_line.GetNodeAddress().GetDevice(), &sound));
    NodeAddress spanEnd;
    ASSERT_TRUE(spanEnd.Set(HostId(kOwnHost), m_board.cabledDevice, 1));
    ASSERT_TRUE(m_managers.GetRemoteConMan().ConnectByRef(sound.GetNodeAddress(), spanEnd));
    Route64 other(EndpointMode::kPlain);
    other.SetPcm(6);
    ASSERT_TRUE(m_managers.GetRemoteConMan().RegisterRoute64(m_line.GetNodeAddress().GetDevice(), &other));
    Route64 otherFar(EndpointMode::kPlain);
    ASSERT_TRUE(otherFar.Set(HostId(kFarHost), 7, 4));
    ASSERT_TRUE(other.Connect(&otherFar));
    ASSERT_TRUE(UnitOf(0)->IsJoined(6, PcmOf(0, 0)));
    ASSERT_TRUE(UnitOf(1)->IsJoined(5, PcmOf(1, 0)));
    ASSERT_TRUE(UnitOf(1)->IsJoined(7, PcmOf(1, 1)));

    ASSERT_TRUE(GetVarix(1)->SetRemote(0, -1));
    {
        CObjDirWriteLock directory;
        directory->UnregisterHost(kBoardHost);
    }
    TraceCapture trace({73});
    m_managers.GetRemoteConMan().HostDied(kBoardHost);
    EXPECT_TRUE(UnitOf(1)->Crosspoints().empty());
    EXPECT_EQ(m_line.GetLocalLeg(), nullptr);
    EXPECT_EQ(sound.GetLocalLeg(), nullptr);
    EXPECT_EQ(trace.Count("upon the death of host 0a000000"), 2);
    EXPECT_TRUE(UnitOf(0)->IsJoined(6, PcmOf(0, 0))) << "the span to another hub stays";
    EXPECT_TRUE(GetVarix(0)->IsChannelUsed(0));
    other.Disconnect();
}

TEST(CollapseSameHostPath, JoinsTwoNodesOnOneHostOnly) {
    auto node = [](uint32_t host, int32_t firstChannel, int32_t secondChannel) {
        PathNode result;
        EXPECT_TRUE(result.m_first.Set(HostId(host), 1, firstChannel));
        EXPECT_TRUE(result.m_second.Set(HostId(host), 1, secondChannel));
        return result;
    };
    std::vector<PathNode> sameHost{node(5, 1, 2), node(5, 3, 4)};
    CollapseSameHostPath(sameHost);
    ASSERT_EQ(sameHost.size(), 1u);
    EXPECT_EQ(sameHost[0].m_first.GetChannel(), 1);
    EXPECT_EQ(sameHost[0].m_second.GetChannel(), 4);

    std::vector<PathNode> twoHosts{node(5, 1, 2), node(6, 3, 4)};
    CollapseSameHostPath(twoHosts);
    EXPECT_EQ(twoHosts.size(), 2u);
}

}  // namespace
