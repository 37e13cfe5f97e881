// The simulated lines: the events and sources of a seized, dialled and
// answered simulated line, and the records of a remote simulated line.
#include "NetAccess/SimLine.h"

#include "NetAccess/DatagramLink.h"
#include "NetAccess/tests/LineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using netaccess_test::EventRecorder;
namespace st = net_line_state;

// An event cut down to its kind and new state, which is all these tests compare.
struct Seen {
    std::uint8_t kind;
    std::int32_t state;
    bool operator==(const Seen&) const = default;
};

// The recorder is emptied, so each call sees only the events since the previous one.
std::vector<Seen> Take(EventRecorder& events) {
    std::vector<Seen> seen;
    for (const NetLineEvent& event : events.Take())
        seen.push_back({event.kind, event.newState});
    return seen;
}

// A CSimLine needs no board. The test checks that its events and node addresses follow a seize,
// dial and answer sequence.
TEST(SimLineTest, SeizeDialAndAnswerReportLikeABoardLine) {
    EventRecorder events;
    CSimLine line;
    EXPECT_EQ(0, line.seize("5551234"));
    EXPECT_TRUE(line.GetNodeAddress().Matches(HostId(0), 254, 1));
    EXPECT_EQ((std::vector<Seen>{{kLineEventBAvailable, st::kSeized}}), Take(events));
    for (const char digit : std::string("1234"))
        EXPECT_EQ(0, line.dial(digit));
    // After the four digits the events are "B-", then "B+" in kProceeding, then a plain state
    // change to kInRinging.
    EXPECT_EQ((std::vector<Seen>{{kLineEventBUnavailable, st::kProceeding},
                                 {kLineEventBAvailable, st::kProceeding},
                                 {kLineEventStateChange, st::kInRinging}}),
              Take(events));
    EXPECT_TRUE(line.GetNodeAddress().Matches(HostId(0), 254, 4));
    EXPECT_STREQ("1234", line.GetCalledNumber());
    EXPECT_EQ(st::kInRinging, line.GetLineState());

    // Answering moves the source to (0, 253, 0), reporting kAccept first and then "B+".
    EXPECT_EQ(0, line.accept(1));
    EXPECT_TRUE(line.GetNodeAddress().Matches(HostId(0), 253, 0));
    EXPECT_EQ((std::vector<Seen>{{kLineEventStateChange, st::kAccept}, {kLineEventBAvailable, st::kAccept}}),
              Take(events));
    EXPECT_EQ(0, line.disconnect());
    EXPECT_EQ((std::vector<Seen>{{kLineEventStateChange, st::kIdle}}), Take(events));
}

TEST(RemoteSimLineTest, EachOperationIsARecordForTheLink) {
    EventRecorder events;
    CDatagramLink link;
    // Every record the line builds carries 3 as its LINE tag.
    CRemoteSimLine line(3, link);
    struct Case {
        const char* name;
        std::function<std::int32_t()> operation;
        std::uint32_t id;
        const char* tag;
        std::int32_t value;
        std::int32_t state;
        bool bound;
    };
    const Case cases[] = {
        {"busy-out", [&] { return line.busyout(0); }, CRemoteSimLine::kBusyOut, "BUSY", 0, st::kIdle, false},
        {"seize", [&] { return line.seize("77"); }, CRemoteSimLine::kSeize, nullptr, 0, st::kSeized, true},
        {"dial", [&] { return line.dial('5'); }, CRemoteSimLine::kDial, "KEY", '5', st::kSeized, true},
        {"answer", [&] { return line.accept(1); }, CRemoteSimLine::kAccept, "ACPT", 1, st::kAccept, true},
        {"hang up", [&] { return line.disconnect(); }, CRemoteSimLine::kDisconnect, nullptr, 0, st::kIdle, false},
        {"busy-out on", [&] { return line.busyout(1); }, CRemoteSimLine::kBusyOut, "BUSY", 1, st::kNotReady, false},
    };
    // The cases run in order on the same line, so each one starts from the state the previous one
    // left. For example, dial and answer act on the line that seize bound.
    for (const Case& c : cases) {
        EXPECT_EQ(0, c.operation()) << c.name;
        CTaggedRecord record;
        ASSERT_NE(0u, record.Parse(link.GetLastRecord().data(), link.GetLastRecord().size())) << c.name;
        EXPECT_EQ(c.id, record.GetId()) << c.name;
        EXPECT_EQ(1, record.GetIntByTagString("LM")) << c.name;
        EXPECT_EQ(3, record.GetIntByTagString("LINE")) << c.name;
        EXPECT_TRUE(record.HasTag("HOST")) << c.name;
        if (c.tag != nullptr) {
            EXPECT_EQ(c.value, record.GetIntByTagString(c.tag)) << c.name;
        }
        EXPECT_EQ(c.state, line.GetLineState()) << c.name;
        EXPECT_EQ(c.bound, line.IsBound()) << c.name;
    }
    // A call record stores the called number as CNUM and the calling number as ONUM.
    EXPECT_EQ(0, line.call("201", "5551234"));
    CTaggedRecord call;
    ASSERT_NE(0u, call.Parse(link.GetLastRecord().data(), link.GetLastRecord().size()));
    EXPECT_STREQ("201", call.GetStringByName("CNUM"));
    EXPECT_STREQ("5551234", call.GetStringByName("ONUM"));

    // Any other accept mode sends nothing.
    const std::vector<std::uint8_t> last = link.GetLastRecord();
    // accept(2) returns 0 but builds no record, so the link's last record is still the call
    // record.
    EXPECT_EQ(0, line.accept(2));
    EXPECT_EQ(last, link.GetLastRecord());
    // After call("201", "5551234") the line still reports kTestCallingNumber as its calling
    // number.
    EXPECT_STREQ(CRemoteSimLine::kTestCallingNumber, line.GetCallingNumber());
    EXPECT_EQ(-1, link.Send(last.data(), last.size()));  // nothing leaves the hub
}

// A 70000-character number cannot fit in a record. Each operation refuses it before touching the
// state or the link.
TEST(RemoteSimLineTest, ANumberTooLongForARecordIsRefusedAndNothingIsSent) {
    CDatagramLink link;
    CRemoteSimLine line(3, link);
    const std::string tooLong(70000, '5');
    struct Case {
        const char* name;
        std::function<std::int32_t()> operation;
    };
    const Case cases[] = {
        {"called number", [&] { return line.call(tooLong.c_str(), "100"); }},
        {"calling number", [&] { return line.call("201", tooLong.c_str()); }},
        {"ANI", [&] { return line.seize(tooLong.c_str()); }},
    };
    for (const Case& c : cases) {
        // A refused operation leaves no record, the line idle and unbound.
        EXPECT_EQ(kLineBadArgument, c.operation()) << c.name;
        EXPECT_TRUE(link.GetLastRecord().empty()) << c.name;
        EXPECT_EQ(st::kIdle, line.GetLineState()) << c.name;
        EXPECT_FALSE(line.IsBound()) << c.name;
    }
}

// Uses real loopback sockets to check that the link delivers exactly the record it built.
TEST(RemoteSimLineTest, AnOpenedLinkSendsEachRecordToItsDestination) {
    ASSERT_EQ(0, platform::SocketsStartup(0x0101));
    const platform::SocketHandle peer = platform::OpenSocket(platform::SocketKind::Datagram);
    ASSERT_NE(platform::kInvalidSocket, peer);
    ASSERT_EQ(0, platform::BindSocket(peer, platform::MakeSockAddrIn(0x7F000001, 0)));
    platform::SockAddrIn bound;
    ASSERT_EQ(0, platform::GetLocalAddress(peer, &bound));
    {
        CDatagramLink link;
        // The bound port is in network byte order and is converted before it is given to OpenSend.
        ASSERT_TRUE(link.OpenSend(0x7F000001, platform::NetToHost16(bound.port)));
        CRemoteSimLine line(7, link);
        EXPECT_EQ(0, line.busyout(0));
        std::uint8_t datagram[512];
        ASSERT_EQ(1, platform::WaitReadable(peer, 60000));
        const int length = platform::ReceiveDatagram(peer, nullptr, datagram, sizeof datagram);
        ASSERT_GT(length, 0);
        // The received datagram matches the link's last record byte for byte.
        EXPECT_EQ(link.GetLastRecord(), std::vector<std::uint8_t>(datagram, datagram + length));
        CTaggedRecord record;
        ASSERT_NE(0u, record.Parse(datagram, static_cast<std::size_t>(length)));
        EXPECT_EQ(CRemoteSimLine::kBusyOut, record.GetId());
        EXPECT_EQ(7, record.GetIntByTagString("LINE"));
    }
    // The inner block has already destroyed the link and the line, so the peer is closed and the
    // sockets library cleaned up only after them.
    platform::CloseSocket(peer);
    platform::SocketsCleanup();
}

}  // namespace
