// Tests of the R/UDP endpoint core against a raw peer on 127.0.0.1: the
// acknowledgement checks, retries and their statistics, the send checks, and
// the receive path (small, oversized, foreign, doubled datagrams).
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <string>

#include "RudpTestSupport.h"
#include "objects/rudp/RudpLog.h"

namespace {

using namespace rudp_test;
using Bytes = std::vector<uint8_t>;
// Every wait on a background send or receive is bounded by this, so a hung call fails the test
// instead of blocking the run.
constexpr auto kWatchdog = std::chrono::seconds(10);

// Builds a message with the given id and the integer field RES_ set to 1; a failed SetIntByName is
// reported as a test failure but the message is still returned.
CMessage Numbered(uint32_t id) {
    CMessage message;
    message.SetId(id);
    EXPECT_TRUE(message.SetIntByName("RES_", 1));
    return message;
}

// A client that sends acknowledged messages to a raw peer, one try of up to
// five seconds unless a test sets other retries.
class RudpSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_client.Open(false, nullptr, 0));
        ASSERT_TRUE(m_client.SetRetries(1, 5000, false, 0));
    }

    // SendMessage blocks until an acknowledgement arrives or the retries run out, so it runs on
    // another thread while the test thread plays the peer that reads the datagram and answers it.
    std::future<bool> SendAcknowledged() {
        return std::async(std::launch::async, [this] {
            const CMessage message = Numbered(1);
            return m_client.SendMessage(m_peer.Endpoint(), &message, CRudpClient::kModeAcknowledged);
        });
    }

    uint32_t Counter(RudpCounter counter) { return m_client.GetStats().Snapshot()[counter]; }

    CRudpClient m_client{"Sender", 1000};
    RawPeer m_peer;
};

TEST_F(RudpSendTest, AcknowledgementChecksIgnoreEverythingButTheRightOne) {
    auto sending = SendAcknowledged();
    const Packet sent = m_peer.Receive();
    ASSERT_FALSE(sent.m_bytes.empty());
    // The correct acknowledgement for the captured datagram; every rejected variant below is a
    // copy of it with one byte changed.
    const Bytes good = RawPeer::Ack(sent.m_bytes, kRudpAckAccepted);

    RawPeer otherPort;
    // Sent from a second raw socket, so only the source port differs; the client counts it as
    // BadAddress.
    otherPort.Send(sent.m_from, good);  // same host, another port
    Bytes wrongId = good;
    // Flipping one bit of byte 7 is counted as BadTransactionId.
    wrongId[7] ^= 1;
    m_peer.Send(sent.m_from, wrongId);
    Bytes wrongVersion = good;
    // Byte 3 set to 6 is counted as BadVersion.
    wrongVersion[3] = 6;
    m_peer.Send(sent.m_from, wrongVersion);
    Bytes notAck = good;
    // Byte 1 set to 'X' is counted as NotAck.
    notAck[1] = 'X';
    m_peer.Send(sent.m_from, notAck);
    // Both this 5-byte packet and the 20-byte one below have the wrong acknowledgement length and
    // land in AckSize, which is why that counter expects 2.
    m_peer.Send(sent.m_from, Bytes{1, 2, 3, 4, 5});
    m_peer.Send(sent.m_from, Bytes(20, 0x41));
    // The good acknowledgement goes last, so the client has to read past all six rejects before
    // the send can succeed.
    m_peer.Send(sent.m_from, good);

    ASSERT_EQ(sending.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_TRUE(sending.get());
    const RudpPortCounters counters = m_client.GetStats().Snapshot();
    EXPECT_EQ(counters[RudpCounter::BadAddress], 1u);
    EXPECT_EQ(counters[RudpCounter::BadTransactionId], 1u);
    EXPECT_EQ(counters[RudpCounter::BadVersion], 1u);
    EXPECT_EQ(counters[RudpCounter::NotAck], 1u);
    EXPECT_EQ(counters[RudpCounter::AckSize], 2u) << "too short and too long";
    EXPECT_EQ(counters[RudpCounter::AckReceived], 1u);
    EXPECT_EQ(counters[RudpCounter::SendOk], 1u);
    EXPECT_EQ(counters[RudpCounter::PacketSent], 1u);
    // m_from holds the source of the most recent ignored packet; the rejects after the other-port
    // one came from m_peer.
    EXPECT_EQ(counters.m_from.m_nAddress, kLoopback);
    EXPECT_EQ(counters.m_from.m_nPort, m_peer.Port()) << "the last ignored packet came from the peer";
}

TEST_F(RudpSendTest, NegativeAcknowledgementEndsTheRetriesAtOnce) {
    // Four tries of up to 20 seconds each, but the refusal must end the send after one
    // transmission; the watchdog catches a send that keeps retrying.
    ASSERT_TRUE(m_client.SetRetries(4, 20000, false, 0));
    auto sending = SendAcknowledged();
    m_peer.Acknowledge(m_peer.Receive(), kRudpAckRefused);
    ASSERT_EQ(sending.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_FALSE(sending.get());
    EXPECT_EQ(m_client.GetLastError(), kRudpErrRefused);
    const RudpPortCounters counters = m_client.GetStats().Snapshot();
    EXPECT_EQ(counters[RudpCounter::NackReceived], 1u);
    EXPECT_EQ(counters[RudpCounter::PacketSent], 1u);
    EXPECT_EQ(counters[RudpCounter::SendError], 1u);
    EXPECT_EQ(counters.m_from.m_nPort, m_peer.Port());
}

TEST_F(RudpSendTest, AnUnansweredSendUsesTheDefaultTableAndTimesOut) {
    // A client without SetRetries uses its default table: four transmissions, one histogram slot
    // each, and at least 990 ms in total before kRudpErrTimeout.
    CRudpClient fresh("Fresh", 1000);
    ASSERT_TRUE(fresh.Open(false, nullptr, 0));
    const CMessage message = Numbered(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(fresh.SendMessage(m_peer.Endpoint(), &message, CRudpClient::kModeAcknowledged));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(fresh.GetLastError(), kRudpErrTimeout);
    EXPECT_GE(took, std::chrono::milliseconds(990));
    const RudpPortCounters counters = fresh.GetStats().Snapshot();
    EXPECT_EQ(counters[RudpCounter::PacketSent], 4u);
    EXPECT_EQ(std::vector<uint32_t>(counters.m_byRetry, counters.m_byRetry + kRudpRetrySlots),
              (std::vector<uint32_t>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(counters[RudpCounter::SendError], 1u);
    // All four copies have already reached the peer, so a zero wait is enough to read each one.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(m_peer.Receive(0).m_bytes.empty()) << "transmission " << i;
}

TEST_F(RudpSendTest, RetriesBeyondFiveShareTheLastHistogramSlot) {
    // Seven tries: tries one to five take one slot each, and tries six and seven both fall into
    // the last of the kRudpRetrySlots slots, giving 2 there.
    ASSERT_TRUE(m_client.SetRetries(7, 70, false, 0));
    const CMessage message = Numbered(1);
    EXPECT_FALSE(m_client.SendMessage(m_peer.Endpoint(), &message, CRudpClient::kModeAcknowledged));
    const RudpPortCounters counters = m_client.GetStats().Snapshot();
    EXPECT_EQ(std::vector<uint32_t>(counters.m_byRetry, counters.m_byRetry + kRudpRetrySlots),
              (std::vector<uint32_t>{1, 1, 1, 1, 1, 2}));
}

TEST_F(RudpSendTest, SendChecks) {
    // A 16-byte buffer with an empty payload, so anything that is sent is header only.
    RudpDatagram datagram(16);
    datagram.SetPayloadLength(0);
    const CInetAddr peer = m_peer.Address();
    struct Case {
        const char* what;
        CInetAddr to;
        uint8_t kind;
        uint8_t level;
        uint32_t error;
    } cases[] = {
        {"level 0", peer, kRudpKindUnacknowledged, 0, kRudpErrNotAllowed},
        {"level 1 request", peer, kRudpKindRequest, 1, kRudpErrNotAllowed},
        {"acknowledged broadcast", CInetAddr(0xFFFFFFFF, 8100), kRudpKindMessage, 3, kRudpErrNotAllowed},
        {"acknowledged multicast", CInetAddr(0xE0000001, 8100), kRudpKindRequest, 3, kRudpErrNotAllowed},
    };
    // Each refused case fails before transmission and raises SendError; with the null-datagram
    // case below that makes 5.
    for (const Case& c : cases) {
        EXPECT_FALSE(m_client.SendTo(c.to, &datagram, c.kind, c.level)) << c.what;
        EXPECT_EQ(m_client.GetLastError(), c.error) << c.what;
    }
    // A null datagram is refused with kRudpErrNoData.
    EXPECT_FALSE(m_client.SendTo(peer, nullptr, 0, 3));
    EXPECT_EQ(m_client.GetLastError(), kRudpErrNoData);
    EXPECT_TRUE(m_peer.Receive(0).m_bytes.empty()) << "nothing refused was sent";
    EXPECT_EQ(m_client.GetStats().Snapshot()[RudpCounter::SendError], 5u);

    // Level 1 may send acknowledged messages.
    auto sending = std::async(std::launch::async,
                              [&] { return m_client.SendTo(peer, &datagram, kRudpKindMessage, 1); });
    const Packet sent = m_peer.Receive();
    // An empty payload leaves exactly kRudpHeaderSize bytes, and byte 0 carries the level passed
    // to SendTo.
    ASSERT_EQ(sent.m_bytes.size(), kRudpHeaderSize);
    EXPECT_EQ(sent.m_bytes[0], 1);
    m_peer.Acknowledge(sent);
    ASSERT_EQ(sending.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_TRUE(sending.get());

    // A receiving server has no retry table, so an acknowledged kind fails with kRudpErrNoRetries.
    CRudpServer server("NoTable");
    ASSERT_TRUE(server.Open(true, nullptr, FreeUdpPort()));
    EXPECT_FALSE(server.SendTo(peer, &datagram, kRudpKindMessage, 3));
    EXPECT_EQ(server.GetLastError(), kRudpErrNoRetries);
}

TEST_F(RudpSendTest, UnacknowledgedGroupDatagramsAreSent) {
    // Multicast kept on this machine: the loopback interface, time-to-live 0.
    ASSERT_TRUE(m_client.SetMulticastInterface(kLoopback));
    // Time-to-live 0 keeps the group datagram on this host; only an accepted send and kRudpErrNone
    // are checked, not delivery.
    ASSERT_TRUE(m_client.SetMulticastTimeToLive(0));
    RudpDatagram datagram(4);
    datagram.SetPayloadLength(4);
    // An unacknowledged kind at level 3 may go to a group address, unlike the acknowledged group
    // sends refused in SendChecks.
    EXPECT_TRUE(m_client.SendTo(CInetAddr(0xEF7F0001, m_peer.Port()), &datagram, kRudpKindUnacknowledged, 3));
    EXPECT_EQ(m_client.GetLastError(), kRudpErrNone);
}

// A service endpoint on a free port, and a raw peer that sends to it.
class RudpReceiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server binds any free port, and the port is read back so Server() can address it on
        // loopback.
        ASSERT_TRUE(m_server.OpenOnAnyPort());
        m_port = m_server.GetLocalPort();
    }

    // The next message the endpoint delivers, within ms.
    bool Deliver(CMessage* message, int32_t ms = 2000) { return m_server.WaitForMsg(message, ms); }
    uint32_t Counter(RudpCounter counter) { return m_server.GetStats().Snapshot()[counter]; }
    CInetAddr Server() const { return CInetAddr(kLoopback, m_port); }

    uint16_t m_port = 0;
    CRudpServer m_server{"Service"};
    RawPeer m_peer;
};

TEST_F(RudpReceiveTest, ADuplicateIsAcknowledgedTwiceAndDeliveredOnce) {
    // Transaction id 77 carries message id 9 and the reply fields 4242, 3 and 0x55; the test
    // expects these in the delivered message's reply accessors.
    const Bytes request = Datagram(3, kRudpKindRequest, 77, ResultRecord(9, 1), 4242, 3, 0x55);
    m_peer.Send(Server(), request);
    // The same bytes again: it must be acknowledged but not delivered, so the next delivery is
    // message 10.
    m_peer.Send(Server(), request);
    m_peer.Send(Server(), Datagram(3, kRudpKindMessage, 78, ResultRecord(10, 1)));

    CMessage message;
    ASSERT_TRUE(Deliver(&message));
    EXPECT_EQ(message.GetId(), 9u);
    EXPECT_EQ(message.GetReplyAddress(), kLoopback);
    EXPECT_EQ(message.GetReplyWord1(), 4242);
    EXPECT_EQ(message.GetReplyWord2(), 3);
    EXPECT_EQ(message.GetReplyDword(), 0x55u);
    EXPECT_EQ(message.GetKindByte(), kRudpKindRequest);
    EXPECT_EQ(message.GetDeliveryFlag(), 1);
    ASSERT_TRUE(Deliver(&message));
    EXPECT_EQ(message.GetId(), 10u) << "the doubled request was dropped";
    EXPECT_EQ(Counter(RudpCounter::DuplicateReceived), 1u);
    EXPECT_EQ(Counter(RudpCounter::MessageReceived), 2u);
    // Three acknowledgements: both copies of the request and the following message.
    EXPECT_EQ(Counter(RudpCounter::AckSent), 3u);
    for (int i = 0; i < 3; ++i) {
        const Packet ack = m_peer.Receive();
        ASSERT_EQ(ack.m_bytes.size(), kRudpAckSize);
        EXPECT_EQ(ack.m_bytes[1], kRudpAckAccepted);
    }
}

TEST_F(RudpReceiveTest, SmallOversizedForeignAndLowLevelDatagramsAreNotDelivered) {
    // Fifteen bytes is counted as TooSmall.
    m_peer.Send(Server(), Bytes(15, 3));                                                      // too small
    // A payload of kRudpMaxDatagram plus the header is over the limit.
    m_peer.Send(Server(), Datagram(3, kRudpKindMessage, 1, Bytes(kRudpMaxDatagram, 0)));      // too large
    m_peer.Send(Server(), Datagram(3, kRudpKindMessage, 2, ResultRecord(1, 1), 0, 0, 0, 6));  // other version
    m_peer.Send(Server(), Datagram(2, kRudpKindMessage, 3, ResultRecord(2, 1)));              // level 2
    // The only datagram expected to be delivered, as message id 3 with delivery flag 0.
    m_peer.Send(Server(), Datagram(3, kRudpKindUnacknowledged, 4, ResultRecord(3, 1)));

    CMessage message;
    ASSERT_TRUE(Deliver(&message));
    EXPECT_EQ(message.GetId(), 3u);
    EXPECT_EQ(message.GetDeliveryFlag(), 0) << "kind 0 travels unacknowledged";
    EXPECT_EQ(Counter(RudpCounter::TooSmall), 1u);
    // Exactly one ReadError is expected from the rejected datagrams above.
    EXPECT_EQ(Counter(RudpCounter::ReadError), 1u);
    EXPECT_EQ(m_server.GetStats().Snapshot().m_from.m_nPort, m_peer.Port());

    // Only the level-2 message is answered, and with "N".
    const Packet ack = m_peer.Receive();
    // The refusal echoes level 2 in byte 0 and transaction id 3 in the last four bytes.
    EXPECT_EQ(ack.m_bytes, (Bytes{2, kRudpAckRefused, 1, 7, 0, 0, 0, 3}));
    // A 50 ms wait finds nothing more: the other rejected datagrams and the kind-0 message get no
    // answer.
    EXPECT_TRUE(m_peer.Receive(50).m_bytes.empty());
}

TEST_F(RudpReceiveTest, RecordVersionAndPayloadMustMatch) {
    Bytes otherRecordVersion = Datagram(3, kRudpKindUnacknowledged, 1, ResultRecord(1, 1));
    // Byte 2 set to 2 makes the record version mismatch; the wait fails with kRudpErrRecordVersion
    // instead of delivering.
    otherRecordVersion[2] = 2;
    m_peer.Send(Server(), otherRecordVersion);
    CMessage message;
    EXPECT_FALSE(Deliver(&message));
    EXPECT_EQ(m_server.GetLastError(), kRudpErrRecordVersion);

    Bytes trailing = ResultRecord(1, 1);
    // One stray byte after a well-formed record makes the payload fail to parse, giving
    // kRudpErrParse.
    trailing.push_back(0);
    m_peer.Send(Server(), Datagram(3, kRudpKindUnacknowledged, 2, trailing));
    EXPECT_FALSE(Deliver(&message));
    EXPECT_EQ(m_server.GetLastError(), kRudpErrParse);
}

TEST_F(RudpReceiveTest, WaitsEndWithTheirReasons) {
    CMessage message;
    // A 20 ms wait with nothing sent ends with kRudpErrTimeout and raises ReadWaitTimeout.
    EXPECT_FALSE(Deliver(&message, 20));
    EXPECT_EQ(m_server.GetLastError(), kRudpErrTimeout);
    EXPECT_EQ(Counter(RudpCounter::ReadWaitTimeout), 1u);

    CRudpClient client("NotReceiving", 1000);
    ASSERT_TRUE(client.Open(false, nullptr, 0));
    RudpDatagram* datagram = nullptr;
    // A client opened with false does not receive, so even a zero wait fails with
    // kRudpErrNotReceiving.
    EXPECT_FALSE(client.WaitForMessage(&datagram, 0));
    EXPECT_EQ(client.GetLastError(), kRudpErrNotReceiving);

    CRudpServer closed("Unopened");
    EXPECT_FALSE(closed.WaitForMsg(&message, 0));
    EXPECT_EQ(closed.GetLastError(), kRudpErrNotReceiving);
    // Opening for receiving with port 0 fails, which OpenOnAnyPort in SetUp avoids.
    EXPECT_FALSE(closed.Open(true, nullptr, 0)) << "a receiving endpoint needs a port";
}

TEST_F(RudpReceiveTest, InterruptWakesAnEndlessWait) {
    auto waiting = std::async(std::launch::async, [this] {
        CMessage message;
        return m_server.WaitForMsg(&message, -1);
    });
    // Still blocked after 50 ms shows the wait with -1 is really endless before Interrupt is
    // tried.
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    m_server.Interrupt();
    ASSERT_EQ(waiting.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    // An interrupted wait returns false with kRudpErrReceive.
    EXPECT_EQ(m_server.GetLastError(), kRudpErrReceive);
}

// The log callback receives the report texts with unit and line.
std::vector<std::string> g_logged;
// Each entry is stored as "unit:text"; vsnprintf cuts texts longer than 259 characters, and every
// report must carry a positive line.
void Collect(uint32_t unit, int32_t line, const char* format, ...) {
    char text[260];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    EXPECT_GT(line, 0);
    g_logged.push_back(std::to_string(unit) + ":" + text);
}

TEST_F(RudpReceiveTest, ReportsGoToTheLogCallback) {
    g_logged.clear();
    // The callback is global, so it is removed right after the wait and before any ASSERT can
    // return early, keeping it out of later tests.
    RudpSetLogCallback(Collect);
    m_peer.Send(Server(), Bytes(15, 3));
    CMessage message;
    // The 15-byte datagram is ignored, so the 200 ms wait fails, but it must have produced a
    // report.
    EXPECT_FALSE(Deliver(&message, 200));
    RudpSetLogCallback(nullptr);
    ASSERT_FALSE(g_logged.empty());
    // Only the first report is compared, and it must be the ignored small message reported under
    // unit 2.
    EXPECT_EQ(g_logged.front(), "2:INFO: WaitForMessage: Small msg ignored!\n");
}

}  // namespace
