// Tests of the R/UDP wire: golden bytes of datagram headers and
// acknowledgements as endpoints send them, transaction ids, the datagram
// buffer, and the retry tables.
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpReplyEndpoint.h"
#include "objects/rudp/RudpRetries.h"
#include "objects/rudp/RudpServer.h"

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <vector>

#include "RudpTestSupport.h"
#include "platform/Clock.h"
#include "testing/CaseNames.h"

namespace {

using namespace rudp_test;
using Bytes = std::vector<uint8_t>;

// The record of id 1000 with "RES_" = 1: 15 bytes.
const Bytes kResultOne = {0x00, 0x00, 0x03, 0xE8, 0x00, 0x01, 0x52, 0x45, 0x53, 0x5F, 0x01, 0x00, 0x00, 0x00, 0x01};

Bytes Concat(Bytes header, const Bytes& payload) {
    header.insert(header.end(), payload.begin(), payload.end());
    return header;
}

CMessage ResultOne() {
    CMessage message;
    message.SetId(1000);
    EXPECT_TRUE(message.SetIntByName("RES_", 1));
    return message;
}

TEST(RudpWire, UnacknowledgedMessageBytesAndTheIdAfterTheLast) {
    RawPeer peer;
    // The transaction-id counter starts at the tick count of construction.
    platform::FakeClock clock(platform::FakeClock::kDefaultWallTime, 0xFFFFFFFE);
    std::unique_ptr<CRudpClient> client;
    {
        platform::ScopedClock scope(clock);
        client = std::make_unique<CRudpClient>("Golden", 1000);
    }
    ASSERT_TRUE(client->Open(false, nullptr, 0));
    const CMessage message = ResultOne();

    ASSERT_TRUE(client->SendMessage(peer.Endpoint(), &message, CRudpClient::kModeUnacknowledged));
    EXPECT_EQ(peer.Receive().m_bytes,
              Concat({0x03, 0x00, 0x01, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, kResultOne));

    ASSERT_TRUE(client->SendMessage(peer.Endpoint(), &message, CRudpClient::kModeUnacknowledged));
    EXPECT_EQ(peer.Receive().m_bytes,
              Concat({0x03, 0x00, 0x01, 0x07, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, kResultOne))
        << "the id after 0xFFFFFFFF is 1, never 0";
}

TEST(RudpWire, AcknowledgementBytes) {
    uint8_t ack[kRudpAckSize];
    BuildRudpAck(ack, 3, true, 1, 0x01020304);
    EXPECT_EQ(Bytes(ack, ack + kRudpAckSize), (Bytes{0x03, 0x41, 0x01, 0x07, 0x01, 0x02, 0x03, 0x04}));
    BuildRudpAck(ack, 2, false, 9, 0xA0B0C0D0);
    EXPECT_EQ(Bytes(ack, ack + kRudpAckSize), (Bytes{0x02, 0x4E, 0x09, 0x07, 0xA0, 0xB0, 0xC0, 0xD0}));
}

// A request goes out with its reply port, slot and cookie; the reply the far
// side sends back with them reaches the request, and the service endpoint
// acknowledges it with the exact bytes.
TEST(RudpWire, RequestReplyAndAcknowledgementBytes) {
    const uint16_t replyPort = FreeUdpPort();
    CRudpReplyEndpoint replies;
    ASSERT_TRUE(replies.Start(replyPort));
    ASSERT_EQ(RudpGetReplyPort(), replyPort);
    CRudpClient client("Asker", 1000);
    ASSERT_TRUE(client.Open(false, nullptr, 0));
    RawPeer peer;

    const CMessage request = ResultOne();
    CMessage reply;
    uint8_t notDelivered = 7;
    auto asking = std::async(std::launch::async,
                             [&] { return client.Request(peer.Endpoint(), &request, &reply, &notDelivered, 3000); });

    const Packet sent = peer.Receive();
    ASSERT_EQ(sent.m_bytes.size(), kRudpHeaderSize + kResultOne.size());
    EXPECT_EQ(Bytes(sent.m_bytes.begin(), sent.m_bytes.begin() + 4), (Bytes{0x03, 0x52, 0x01, 0x07}));
    EXPECT_NE(platform::LoadBig32(sent.m_bytes.data() + 4), 0u);
    EXPECT_EQ(platform::LoadBig16(sent.m_bytes.data() + 8), replyPort);
    const uint16_t slot = platform::LoadBig16(sent.m_bytes.data() + 10);
    const uint32_t cookie = platform::LoadBig32(sent.m_bytes.data() + 12);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(Bytes(sent.m_bytes.begin() + kRudpHeaderSize, sent.m_bytes.end()), kResultOne);
    peer.Acknowledge(sent);

    // The reply, as the far side's client would send it.
    const Bytes answer = Datagram(3, kRudpKindReply, 0x00C0FFEE, ResultRecord(1000, 42), replyPort, slot, cookie);
    peer.Send(CInetAddr(kLoopback, replyPort), answer);
    const Packet ack = peer.Receive();
    EXPECT_EQ(ack.m_bytes, (Bytes{0x03, 0x41, 0x01, 0x07, 0x00, 0xC0, 0xFF, 0xEE}));
    EXPECT_EQ(ack.m_from.GetPort(), replyPort);

    ASSERT_EQ(asking.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(asking.get()) << client.GetLastError();
    EXPECT_EQ(notDelivered, 0);
    EXPECT_EQ(reply.GetId(), 1000u);
    EXPECT_EQ(reply.GetIntByTagString("RES_"), 42);
    EXPECT_EQ(reply.GetReplyAddress(), kLoopback);
    EXPECT_EQ(reply.GetReplyWord1(), replyPort);
    EXPECT_EQ(reply.GetReplyWord2(), slot);
    EXPECT_EQ(reply.GetReplyDword(), cookie);
}

TEST(RudpDatagramBuffer, CallerBytesAndHeaderFields) {
    uint8_t bytes[20] = {};
    EXPECT_EQ(RudpDatagram(bytes, 16).GetCapacity(), 0u);
    EXPECT_EQ(RudpDatagram(bytes, 17).GetCapacity(), 1u);
    EXPECT_FALSE(RudpDatagram(bytes, 15).HasBytes());
    EXPECT_FALSE(RudpDatagram(nullptr, 20).HasBytes());

    RudpDatagram datagram(bytes, sizeof bytes);
    ASSERT_EQ(datagram.GetCapacity(), 4u);
    datagram.SetPayloadLength(9);
    EXPECT_EQ(datagram.GetPayloadLength(), 4u) << "never more than the capacity";
    datagram.SetTransactionId(0x11223344);
    datagram.SetReplyPort(0x1F90);
    datagram.SetSlotIndex(0x0102);
    datagram.SetSlotCookie(0xCAFEBABE);
    EXPECT_EQ(Bytes(bytes + 4, bytes + 16),
              (Bytes{0x11, 0x22, 0x33, 0x44, 0x1F, 0x90, 0x01, 0x02, 0xCA, 0xFE, 0xBA, 0xBE}));
    EXPECT_EQ(datagram.GetSlotCookie(), 0xCAFEBABEu);
}

struct RetryCase {
    uint32_t count;
    uint32_t total;
    bool exponential;
    uint32_t growth;
    std::vector<uint32_t> table;
};

class RudpRetryTable : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RudpRetryTable, Values) {
    const RetryCase& c = GetParam();
    std::vector<uint32_t> table(c.count, 0xDEAD);
    ASSERT_TRUE(FillRudpRetryTable(table.data(), c.count, c.total, c.exponential, c.growth));
    EXPECT_EQ(table, c.table);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RudpRetryTable,
    ::testing::Values(RetryCase{4, 1000, false, 0, {250, 250, 250, 250}}, RetryCase{3, 1000, false, 0, {333, 333, 334}},
                      RetryCase{1, 700, false, 0, {700}}, RetryCase{4, 1000, true, 200, {62, 124, 248, 566}},
                      RetryCase{3, 1000, true, 150, {148, 222, 630}}, RetryCase{1, 500, true, 300, {500}}),
    [](const auto& info) {
        return testing_support::CaseName(info.index, std::to_string(info.param.count) + " tries " +
                                                         std::to_string(info.param.total) + " ms" +
                                                         (info.param.exponential ? " exponential" : ""));
    });

TEST(RudpRetryTable, RefusedShapesAndRoundingThatUsesEverythingUp) {
    uint32_t table[4];
    EXPECT_FALSE(FillRudpRetryTable(table, 0, 1000, false, 0));
    EXPECT_FALSE(FillRudpRetryTable(table, 4, 1000, true, 100));
    // Slow growth over many tries: the rounded entries may add up past the
    // total; the last entry is then 0, never a wrapped-around huge wait.
    std::vector<uint32_t> many(200);
    ASSERT_TRUE(FillRudpRetryTable(many.data(), 200, 1000, true, 101));
    EXPECT_LE(many.back(), 1000u);
    EXPECT_GE(std::accumulate(many.begin(), many.end(), uint64_t{0}), 1000u);
}

TEST(RudpRetryTable, EndpointTablesDefaultCallerAndKept) {
    CRudpClient client("Retries", 1000);
    EXPECT_EQ(client.GetRetryCount(), 0u);
    ASSERT_TRUE(client.Open(false, nullptr, 0));
    ASSERT_EQ(client.GetRetryCount(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(client.GetRetryTable(), client.GetRetryTable() + 4),
              (std::vector<uint32_t>{250, 250, 250, 250}));

    EXPECT_FALSE(client.SetRetries(3, 900, true, 90));
    EXPECT_EQ(client.GetRetryCount(), 4u) << "a refused table leaves the one in use";

    uint32_t mine[2] = {5, 6};
    ASSERT_TRUE(client.SetRetries(2, 0, false, 0, mine, true));
    EXPECT_EQ(client.GetRetryTable(), mine);
    EXPECT_EQ(mine[0], 5u) << "keep leaves the values to the caller";
    ASSERT_TRUE(client.SetRetries(2, 100, false, 0, mine));
    EXPECT_EQ(mine[1], 50u);
    EXPECT_FALSE(client.SetRetries(0, 100, false, 0));

    CRudpServer server("NoRetries");
    ASSERT_TRUE(server.Open(true, nullptr, FreeUdpPort()));
    EXPECT_EQ(server.GetRetryCount(), 0u) << "a receiving endpoint gets no default table";
}

}  // namespace
