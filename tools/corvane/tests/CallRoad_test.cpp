// A call through the whole hub process: the far end rings 201 on the simulated board as soon as
// the hub runs, the studio's producer desk is told of the ring while the line hears the hub's
// ringing sound, answers it through the test receiver (the far end sees the
// answer) and puts it to ready hold; the talent desk puts it on air on hybrid 0 (the Varix
// device's crosspoint table joins the line to the hybrid's own timeslot) and drops it; the far end sees the
// clear, the channel is idle and the crosspoint is released. Another call, answered by the producer, is
// cleared by the far end and the desk is told of the drop. The same road on the console service
// (apcli): the producer sees the ring, screens it and puts it to ready hold, a talent console
// airs it on hybrid 0 and drops it. SIGTERM then ends the hub with status 0.
#include "tools/corvane/tests/CorvaneRig.h"

#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "objects/net/InetAddr.h"
#include "objects/net/InetSocket.h"
#include "platform/Socket.h"
#include "testing/FileText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace corvane_test;

constexpr uint32_t kLineStateMessage = 11;
constexpr uint32_t kRingLineMessage = 13;
constexpr uint32_t kDropLineMessage = 14;
constexpr uint32_t kLineButton = 1005;
constexpr uint32_t kHoldButton = 1006;
constexpr uint32_t kDropButton = 1007;
constexpr uint32_t kBusyAllButton = 1011;
constexpr uint32_t kDialKey = 1016;
constexpr int32_t kReadyHoldNext = 0x0604;
constexpr int32_t kOnAir = 0x0808;
constexpr int32_t kIdle = 0x0100;
constexpr int32_t kBusyAll = 0x0F20;
constexpr int kWaitMs = 100;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kAttempts = 600;  // 60 s of 100 ms waits
// The Varix device's crosspoint tables, one "FIRST SECOND DIRECTION" line per crosspoint. The
// port's lines hold the MVIP timeslots 000 to 016 (23 B-channels), the ring receivers 0fd and
// 0fe; the four tones take 017 to 01a and the studio's two hybrids 01b and 01c, in that order.
// The ringing sound of this hub is its tones 2 and 1 (channels 3 and 2 of its device 0), each
// joined to a ring receiver from start-up on.
constexpr const char* kQuiet = "0fd 018 0\n0fe 017 0\n";
// While the call on the first B-channel rings, the first ringing sound plays into its timeslot,
// and on into its ring receiver.
constexpr const char* kRinging = "0fd 018 0\n0fe 017 0\n018 000 0\n";
// The call on air: the line joined both ways to hybrid 0's own timeslot.
constexpr const char* kLineJoinedToHybrid0 = "0fd 018 0\n0fe 017 0\n000 01b 0\n";
// After the drop the table is the quiet one again.
constexpr const char* kReleased = kQuiet;

class CallRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, m_desk.Create(false));
        const CInetAddr loopback(kLoopback, 0);
        ASSERT_EQ(0, platform::BindSocket(m_desk.GetHandle(), *loopback.GetSockAddr()));
        ASSERT_EQ(0, m_buttons.Create(false));
        m_rig.Seed();
        m_receiverPort = FreePorts(1);
        Set("Directors", "TestDevicePort", m_desk.GetLocalPort());
        Set("", "TestReceiverPort", m_receiverPort);
        // The demonstration studio with a talent desk beside its producer.
        std::ifstream demo(kDemo / "corvane.cfg");
        const std::string text((std::istreambuf_iterator<char>(demo)), std::istreambuf_iterator<char>());
        WriteFile(m_rig.Root() / "hub.cfg", text + "D,Desk2,Studio1,,Tal1,T\n");
        m_rig.Start(m_rig.Root() / "hub.cfg", {"--test-receiver"});
        ASSERT_TRUE(m_rig.WaitUntilStarted()) << m_rig.Transcript();
    }

    void Set(const std::string& subkey, const std::string& name, uint32_t value) {
        m_rig.SetSetting(subkey, name, "dword", std::to_string(value));
    }

    // Runs simnet on the rig's far end and returns what it printed.
    std::string Simnet(const std::string& arguments) { return corvane_test::Simnet(m_rig.Ports(), arguments); }

    // Waits until the far end's status shows the text.
    bool FarEndShows(const std::string& text) {
        for (int i = 0; i < kAttempts; ++i) {
            if (Simnet("status").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
        }
        return false;
    }

    // Waits until the far end's status no longer shows the text.
    bool FarEndLacks(const std::string& text) {
        for (int i = 0; i < kAttempts; ++i) {
            if (Simnet("status").find(text) == std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
        }
        return false;
    }

    // The crosspoint table the hub's Varix device keeps under the data root.
    std::string VarixTable() const { return testing_support::ReadFileText(m_rig.Root() / "varix0.crosspoints"); }

    // Waits until the Varix device's crosspoint table is the text given: the audio thread makes
    // the change a little after the desks are told.
    bool VarixTableBecomes(const std::string& text) const {
        for (int i = 0; i < kAttempts; ++i) {
            if (std::filesystem::exists(m_rig.Root() / "varix0.crosspoints") && VarixTable() == text)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
        }
        return false;
    }

    // Waits until the desk is told that the line is in the state.
    bool DeskShowsState(const char* desk, int32_t line, int32_t state) {
        CMessage record;
        while (DeskSays(kLineStateMessage, record)) {
            const char* name = record.GetString(MakeTag("DIR"));
            if (name != nullptr && std::string(name) == desk && record.GetInt(MakeTag("LINE")) == line &&
                record.GetInt(MakeTag("STAT")) == state)
                return true;
        }
        return false;
    }

    // The next datagram of the desks with this message id, skipping the others; false when none
    // comes within the bound.
    bool DeskSays(uint32_t id, CMessage& record, int attempts = kAttempts) {
        uint8_t datagram[1024];
        for (int i = 0; i < attempts; ++i) {
            if (m_desk.WaitForRead(kWaitMs) <= 0)
                continue;
            CInetAddr source;
            const int length = m_desk.ReceiveFrom(&source, datagram, static_cast<int>(sizeof datagram));
            record.RemoveAll();
            if (length > 0 && record.Parse(datagram, static_cast<size_t>(length)) != 0 && record.GetId() == id)
                return true;
        }
        return false;
    }

    // Presses a console button of the desk through the hub's test receiver.
    void Press(const char* desk, uint32_t id, int32_t line, int32_t column) {
        CMessage record;
        record.SetInt(MakeTag("LINE"), line);
        record.SetInt(MakeTag("COL"), column);
        SendButton(desk, id, record);
    }

    // Sends the button's record, with its fields already set, to the hub's test receiver.
    void SendButton(const char* desk, uint32_t id, CMessage& record) {
        record.SetId(id);
        record.SetInt(MakeTag("DEST"), 1);
        record.SetInt(MakeTag("TYPE"), 0);
        ASSERT_TRUE(record.SetString(MakeTag("DIR"), desk));
        uint8_t datagram[512];
        const size_t length = record.Serialize(datagram, sizeof datagram);
        ASSERT_GT(length, 0u);
        const CInetAddr receiver(kLoopback, m_receiverPort);
        ASSERT_EQ(static_cast<int>(length), m_buttons.SendTo(&receiver, datagram, static_cast<int>(length)));
    }

    // Presses the line button of an idle line until the desk is told that it holds the line
    // (handset or speaker): the test receiver opens as the hub's last start-up step, and a press
    // sent before it is lost.
    bool TakeIdleLine(const char* desk, int32_t line) {
        constexpr int32_t kAtADirector = 0x10;
        constexpr int kPresses = 10;
        constexpr int kAttemptsPerPress = 30;
        for (int press = 0; press < kPresses; ++press) {
            Press(desk, kLineButton, line, 0);
            CMessage record;
            while (DeskSays(kLineStateMessage, record, kAttemptsPerPress)) {
                const char* name = record.GetString(MakeTag("DIR"));
                if (name != nullptr && std::string(name) == desk && record.GetInt(MakeTag("LINE")) == line &&
                    (record.GetInt(MakeTag("STAT")) & kAtADirector) != 0)
                    return true;
            }
        }
        return false;
    }

    // Dials the digits on the desk's keypad through the hub's test receiver.
    void Dial(const char* desk, const std::string& digits) {
        for (const char digit : digits) {
            CMessage record;
            record.SetInt(MakeTag("KEY"), digit);
            SendButton(desk, kDialKey, record);
        }
    }

    // Rings 201 from the far end; true when the hub offers the call to its studio.
    bool RingIsOffered(CMessage& ring) {
        return Simnet("ring --port 0 --bchan 1 --called 201 --calling 5550100").rfind("ok", 0) == 0 &&
               DeskSays(kRingLineMessage, ring);
    }

    // Runs apcli as the producer "Prod1" of Studio1, logged in as the demonstration user.
    std::string Producer(const std::string& commands) { return corvane_test::Producer(m_rig.Ports(), commands); }

    CorvaneRig m_rig;
    InetSocket m_desk;
    InetSocket m_buttons;
    uint16_t m_receiverPort = 0;
};

TEST_F(CallRoadTest, ARingIsScreenedAiredAndDropped) {
    // Right after the AP server runs the ringing sound is in place and the first ring is offered:
    // the lines were counted as soon as they and the studio were registered.
    EXPECT_TRUE(VarixTableBecomes(kQuiet)) << VarixTable();
    CMessage ring;
    ASSERT_TRUE(RingIsOffered(ring)) << m_rig.Transcript();
    EXPECT_STREQ("Desk1", ring.GetString(MakeTag("DIR")));
    EXPECT_STREQ("5550100", ring.GetString(MakeTag("CLID")));
    const int32_t line = ring.GetInt(MakeTag("LINE"));
    EXPECT_TRUE(FarEndShows("bchan 1: incoming-alerting called=201")) << Simnet("status");
    EXPECT_TRUE(VarixTableBecomes(kRinging)) << "the line hears the ringing sound: " << VarixTable();

    // The receiver finds the desk by its name ignoring case.
    Press("desk1", kLineButton, line, 0);
    EXPECT_TRUE(FarEndShows("bchan 1: incoming-connected")) << Simnet("status") << m_rig.Transcript();
    Press("Desk1", kHoldButton, 0, -1);
    EXPECT_TRUE(DeskShowsState("Desk2", line, kReadyHoldNext)) << m_rig.Transcript();
    Press("Desk2", kLineButton, line, 0);
    EXPECT_TRUE(DeskShowsState("Desk2", line, kOnAir)) << m_rig.Transcript();
    EXPECT_TRUE(VarixTableBecomes(kLineJoinedToHybrid0)) << VarixTable();
    Press("Desk2", kDropButton, 0, 0);
    EXPECT_TRUE(DeskShowsState("Desk2", line, kIdle)) << m_rig.Transcript();
    EXPECT_TRUE(FarEndShows("bchan 1: idle")) << Simnet("status");
    EXPECT_TRUE(VarixTableBecomes(kReleased)) << "released after the drop: " << VarixTable();

    ASSERT_TRUE(RingIsOffered(ring)) << m_rig.Transcript();
    const int32_t second = ring.GetInt(MakeTag("LINE"));
    EXPECT_TRUE(VarixTableBecomes(kRinging)) << "the ringing sound again: " << VarixTable();
    Press("Desk1", kLineButton, second, 0);
    EXPECT_TRUE(FarEndShows("bchan 1: incoming-connected")) << Simnet("status") << m_rig.Transcript();
    EXPECT_EQ(0u, Simnet("clear --port 0 --bchan 1").rfind("ok", 0));
    CMessage drop;
    EXPECT_TRUE(DeskSays(kDropLineMessage, drop)) << m_rig.Transcript();
    EXPECT_EQ(second, drop.GetInt(MakeTag("LINE")));
    EXPECT_TRUE(FarEndShows("bchan 1: idle")) << Simnet("status");

    EXPECT_EQ(0, m_rig.Terminate()) << m_rig.Transcript();
}

TEST_F(CallRoadTest, ConsolesScreenReadyHoldAirAndDropACall) {
    CMessage ring;
    ASSERT_TRUE(RingIsOffered(ring)) << m_rig.Transcript();
    const std::string line = std::to_string(ring.GetInt(MakeTag("LINE")));
    const std::string seen = Producer("update \"watch 1 0\"");
    EXPECT_NE(std::string::npos, seen.find("line=" + line + " state=RINGING caller=5550100")) << seen;

    const std::string answered = Producer("\"line " + line + " 0\" \"watch 1 0\"");
    EXPECT_NE(std::string::npos, answered.find("line=" + line + " state=SPEAKER")) << answered;
    EXPECT_TRUE(FarEndShows("bchan 1: incoming-connected")) << Simnet("status");
    const std::string held = Producer("\"hold -1\" \"watch 1 0\"");
    EXPECT_NE(std::string::npos, held.find("line=" + line + " state=READY_NEXT")) << held;

    // The talent is a console of its own for the rest of the call: it reads its commands.
    testing_support::ChildProcess onAir(
        {kBin + "/apcli", "--port", std::to_string(m_rig.Ports().ap), "connect", "demo", "demo"});
    ASSERT_TRUE(onAir.Send("join Studio1"));
    ASSERT_TRUE(onAir.Send("talent"));
    ASSERT_TRUE(onAir.Send("line " + line + " 0"));
    EXPECT_TRUE(ConsoleSees(onAir, line, "ON_AIR")) << onAir.Transcript() << m_rig.Transcript();
    EXPECT_TRUE(VarixTableBecomes(kLineJoinedToHybrid0)) << VarixTable();
    ASSERT_TRUE(onAir.Send("drop 0"));
    EXPECT_TRUE(ConsoleSees(onAir, line, "IDLE")) << onAir.Transcript();
    onAir.CloseInput();
    EXPECT_EQ(0, onAir.Finish(kStartBound)) << onAir.Transcript();
    EXPECT_TRUE(FarEndShows("bchan 1: idle")) << Simnet("status");
    EXPECT_TRUE(VarixTableBecomes(kReleased)) << "released after the drop: " << VarixTable();
    const std::string after = Producer("update \"watch 1 0\"");
    EXPECT_NE(std::string::npos, after.find("line=" + line + " state=IDLE")) << after;

    EXPECT_EQ(0, m_rig.Terminate()) << m_rig.Transcript();
}

// The studio and its line manager group are made by the configuration reader before the phone
// lines exist; the group still knows the lines' numbers. So the producer's press of an idle line
// seizes a line and the digits dialled go out (the far end sees the call to them), and busy-all
// refuses a ring to the studio's number.
TEST_F(CallRoadTest, AProducerPlacesACallAndBusyAllRefusesARing) {
    ASSERT_TRUE(VarixTableBecomes(kQuiet)) << VarixTable();
    // Studio line 0 answers 201.
    ASSERT_TRUE(TakeIdleLine("Desk1", 0)) << m_rig.Transcript();
    // "#" ends the number: the call is placed at once.
    Dial("Desk1", "5551234#");
    EXPECT_TRUE(FarEndShows("outgoing-alerting called=5551234")) << Simnet("status") << m_rig.Transcript();
    Press("Desk1", kDropButton, 0, 0);
    EXPECT_TRUE(FarEndLacks("outgoing")) << Simnet("status");

    Press("Desk1", kBusyAllButton, 0, 0);
    EXPECT_TRUE(DeskShowsState("Desk1", 0, kBusyAll)) << m_rig.Transcript();
    EXPECT_EQ(0u, Simnet("ring --port 0 --bchan 1 --called 201 --calling 5550100").rfind("ok", 0));
    EXPECT_TRUE(FarEndShows("bchan 1: idle last-cause=17")) << Simnet("status");
    CMessage ring;
    EXPECT_FALSE(DeskSays(kRingLineMessage, ring, 20)) << "a ring during busy-all is not offered";

    EXPECT_EQ(0, m_rig.Terminate()) << m_rig.Transcript();
}

}  // namespace
