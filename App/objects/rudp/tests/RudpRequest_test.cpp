// Tests of requests and replies between R/UDP endpoints on 127.0.0.1: the
// pending-reply slots, reply routing and its refusals, and the port list.
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpPending.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/rudp/RudpReplySocket.h"
#include "objects/rudp/RudpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "AnsweringService.h"
#include "RudpTestSupport.h"
#include "platform/Clock.h"
#include "testing/ArrivalStamps.h"
#include "testing/BoundedWait.h"
#include "testing/UdpRelay.h"

namespace {

using namespace rudp_test;
using Bytes = std::vector<uint8_t>;
constexpr auto kWatchdog = std::chrono::seconds(10);
// How soon what reaches an idle reply socket is answered: before the replier's next try (250 ms;
// the late-reply watch looks every 5 ms), timed from the send to the answer's arrival as the
// system stamped it, so that a test thread slow to wake on a busy machine does not count.
constexpr int64_t kAtOnceNs = 200'000'000;

// The wall clock in nanoseconds, as the system stamps what a socket receives.
int64_t WallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CMessage Question(uint32_t id, int32_t value) {
    CMessage message;
    message.SetId(id);
    EXPECT_TRUE(message.SetIntByName("ARG_", value));
    return message;
}

// Where the reply to a request sent from the datagram goes: the address and the reply port
// of its header.
CInetAddr ReplyAddressOf(const Packet& request) {
    return CInetAddr(kLoopback, platform::LoadBig16(request.m_bytes.data() + rudp_offset::kReplyPort));
}

// Each requesting thread gets its replies on a socket of its own, opened at its first request
// and kept for the next ones; the request names that socket's port.
TEST(RudpReplySocket, EachRequestingThreadHasItsOwnKeptReplyPort) {
    CRudpClient client("Asker", 1000);
    ASSERT_TRUE(client.Open(false, nullptr, 0));
    ASSERT_TRUE(client.SetRetries(1, 20, false, 0));  // one datagram per request
    RawPeer peer;
    const CMessage request = Question(1, 1);
    // The reply port of two requests, made on a thread, that nobody answers.
    auto portsOfTwoRequests = [&] {
        std::vector<uint16_t> ports;
        for (int i = 0; i < 2; ++i) {
            CMessage reply;
            EXPECT_FALSE(client.Request(peer.Endpoint(), &request, &reply, nullptr, 1));
            const Packet sent = peer.Receive();
            EXPECT_GT(sent.m_bytes.size(), kRudpHeaderSize);
            if (sent.m_bytes.size() > kRudpHeaderSize)
                ports.push_back(ReplyAddressOf(sent).GetPort());
        }
        EXPECT_EQ(RudpThreadReplySocket()->GetPort(), ports.empty() ? 0 : ports.front());
        return ports;
    };
    std::vector<uint16_t> first;
    std::vector<uint16_t> second;
    std::thread([&] { first = portsOfTwoRequests(); }).join();
    std::thread([&] { second = portsOfTwoRequests(); }).join();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(first[0], 0);
    EXPECT_EQ(first[0], first[1]) << "a thread keeps its reply socket";
    EXPECT_NE(first[0], second[0]) << "each thread has its own";
}

// A service that answers every request with "RES_" = "ARG_" + 1 through a reply sender, served
// by a thread of its own until the fixture ends.
class RudpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_service.OpenOnAnyPort());
        m_servicePort = m_service.GetLocalPort();
        m_sender.Start();
        m_service.SetReplySender(&m_sender);
        ASSERT_TRUE(m_client.Open(false, nullptr, 0));
        m_serviceThread = std::thread([this] { Serve(); });
    }

    void TearDown() override {
        m_stop = true;
        m_service.Interrupt();
        m_serviceThread.join();
    }

    void Serve() {
        CMessage request;
        while (!m_stop) {
            if (!m_service.WaitForMsg(&request, 20))
                continue;
            CMessage reply;
            reply.SetId(request.GetId());
            reply.CopyReplyHeader(&request);
            EXPECT_TRUE(reply.SetIntByName("RES_", request.GetIntByTagString("ARG_") + 1));
            const bool sent = m_sender.Send(reply, m_service.GetReplyRoute());
            std::lock_guard lock(m_servedLock);
            m_served += sent ? 1 : 0;
            m_servedChanged.notify_all();
        }
    }

    // Waits (bounded) until the service has answered count requests: a
    // requester may have its reply before the service has its acknowledgement.
    bool WaitForServed(int count) {
        std::unique_lock lock(m_servedLock);
        return m_servedChanged.wait_for(lock, kWatchdog, [&] { return m_served >= count; });
    }

    CHostEndpoint Service() const { return CHostEndpoint(kLoopback, m_servicePort); }

    uint16_t m_servicePort = 0;
    CRudpServer m_service{"Svc7002.2"};
    CRudpReplySender m_sender;
    CRudpClient m_client{"Cli2", 1000};
    std::atomic<bool> m_stop{false};
    std::mutex m_servedLock;
    std::condition_variable m_servedChanged;
    int m_served = 0;  // guarded by m_servedLock
    std::thread m_serviceThread;
};

TEST_F(RudpRequestTest, RequestGetsItsReply) {
    for (int32_t value = 0; value < 20; ++value) {
        const CMessage request = Question(1000 + static_cast<uint32_t>(value), value);
        CMessage reply;
        uint8_t notDelivered = 9;
        ASSERT_TRUE(m_client.Request(Service(), &request, &reply, &notDelivered, 0)) << m_client.GetLastError();
        EXPECT_EQ(notDelivered, 0);
        EXPECT_EQ(reply.GetId(), 1000u + static_cast<uint32_t>(value));
        EXPECT_EQ(reply.GetIntByTagString("RES_"), value + 1);
        EXPECT_EQ(reply.GetReplyAddress(), kLoopback);
    }
    ASSERT_TRUE(WaitForServed(20));
    const RudpPortCounters client = m_client.GetStats().Snapshot();
    EXPECT_EQ(client[RudpCounter::ResultReceived], 20u);
    EXPECT_EQ(client[RudpCounter::SendOk], 20u);
    // The service counts its replies, as the console shows them: sent once each, and acknowledged.
    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    while (m_service.GetStats().Snapshot()[RudpCounter::ResultSent] < 20u &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const RudpPortCounters service = m_service.GetStats().Snapshot();
    EXPECT_EQ(service[RudpCounter::MessageReceived], 20u);
    EXPECT_EQ(service[RudpCounter::ResultSent], 20u);
    EXPECT_EQ(service[RudpCounter::SendOk], 20u);
    EXPECT_EQ(service[RudpCounter::AckReceived], 20u);
    EXPECT_EQ(service[RudpCounter::PacketSent], 20u);
    EXPECT_EQ(service.m_byRetry[0], 20u);
    EXPECT_EQ(service[RudpCounter::ResultSend], 0u);
}

// Through a relay in front of the service that carries the replies too, the reply reaches the
// requester from the port its request went to (the relay's), and is taken there.
TEST_F(RudpRequestTest, RepliesThroughARelayComeFromThePortTheRequestWentTo) {
    testing_support::UdpRelay relay(m_servicePort, testing_support::UdpFaults{},
                                    testing_support::UdpRelay::ReplyPorts::ThroughRelay);
    for (int32_t value = 1; value <= 3; ++value) {
        const CMessage request = Question(2000, value);
        CMessage reply;
        ASSERT_TRUE(m_client.Request(CHostEndpoint(kLoopback, relay.Port()), &request, &reply, nullptr, 0))
            << m_client.GetLastError();
        EXPECT_EQ(reply.GetIntByTagString("RES_"), value + 1);
    }
    EXPECT_GE(relay.GetCounts().m_received, 9u) << "requests, their acknowledgements and the replies crossed it";
}

TEST_F(RudpRequestTest, OneWayMessagesByDeliveryFlag) {
    RawPeer peer;
    CMessage message = Question(5, 5);
    message.SetDeliveryFlag(0);
    ASSERT_TRUE(m_client.SendMessage(peer.Endpoint(), &message, CRudpClient::kModeByDeliveryFlag));
    const Packet unacknowledged = peer.Receive();
    ASSERT_GE(unacknowledged.m_bytes.size(), kRudpHeaderSize);
    EXPECT_EQ(unacknowledged.m_bytes[1], kRudpKindUnacknowledged);

    message.SetDeliveryFlag(1);
    auto sending = std::async(std::launch::async, [&] {
        return m_client.SendMessage(peer.Endpoint(), &message, CRudpClient::kModeByDeliveryFlag);
    });
    const Packet acknowledged = peer.Receive();
    ASSERT_GE(acknowledged.m_bytes.size(), kRudpHeaderSize);
    EXPECT_EQ(acknowledged.m_bytes[1], kRudpKindMessage);
    EXPECT_EQ(Bytes(acknowledged.m_bytes.begin() + 8, acknowledged.m_bytes.begin() + 16), Bytes(8, 0));
    peer.Acknowledge(acknowledged);
    ASSERT_EQ(sending.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_TRUE(sending.get());

    EXPECT_FALSE(m_client.SendMessage(peer.Endpoint(), &message, 'R'));
    EXPECT_EQ(m_client.GetLastError(), kRudpErrNoData);
    EXPECT_FALSE(m_client.SendMessage(peer.Endpoint(), nullptr, 0));
    EXPECT_EQ(m_client.GetLastError(), kRudpErrNoData);
}

// The far side answers and never acknowledges (its acknowledgement lost): the reply ends the
// wait for the acknowledgement at once, not after the try, and the request is not sent again.
TEST_F(RudpRequestTest, AReplyBeforeTheAcknowledgementEndsTheRetries) {
    constexpr uint32_t kTryMs = 60000;
    static_assert(std::chrono::milliseconds(kTryMs) > kWatchdog);
    ASSERT_TRUE(m_client.SetRetries(2, 2 * kTryMs, false, 0));
    RawPeer peer;
    const CMessage request = Question(1, 41);
    CMessage reply;
    auto asking = std::async(std::launch::async,
                             [&] { return m_client.Request(peer.Endpoint(), &request, &reply, nullptr, 2000); });
    const Packet sent = peer.Receive();
    ASSERT_EQ(sent.m_bytes.size() > kRudpHeaderSize, true);
    peer.Send(ReplyAddressOf(sent),
              Datagram(3, kRudpKindReply, 1, ResultRecord(1, 42), ReplyAddressOf(sent).GetPort(),
                       platform::LoadBig16(sent.m_bytes.data() + 10), platform::LoadBig32(sent.m_bytes.data() + 12)));
    ASSERT_EQ(asking.wait_for(kWatchdog), std::future_status::ready);
    ASSERT_TRUE(asking.get()) << m_client.GetLastError();
    EXPECT_EQ(reply.GetIntByTagString("RES_"), 42);
    EXPECT_EQ(m_client.GetStats().Snapshot()[RudpCounter::PacketSent], 1u);
    EXPECT_EQ(peer.Receive(0).m_bytes.size(), kRudpAckSize) << "the requester acknowledged its reply before returning";
    EXPECT_TRUE(peer.Receive(0).m_bytes.empty());
}

// A request's tries wait for the reply and read the acknowledgement after it: a refusal ends
// the request at once (not at the end of its try), as not delivered, without a second try; an
// acknowledgement without a reply leaves the request waiting for its time-out.
TEST_F(RudpRequestTest, ARefusalEndsTheRequestAtOnce) {
    constexpr auto kAtOnce = std::chrono::milliseconds(50);  // the try lasts 250 ms
    RawPeer peer;
    CMessage reply;
    const CMessage request = Question(1, 1);
    uint8_t notDelivered = 9;
    auto asking = std::async(std::launch::async,
                             [&] { return m_client.Request(peer.Endpoint(), &request, &reply, &notDelivered, 0); });
    const Packet sent = peer.Receive();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the request waits for its reply
    const auto refused = std::chrono::steady_clock::now();
    peer.Acknowledge(sent, kRudpAckRefused);
    ASSERT_EQ(asking.wait_for(kWatchdog), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - refused;
    EXPECT_LT(took, kAtOnce) << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " us";
    EXPECT_FALSE(asking.get());
    EXPECT_EQ(m_client.GetLastError(), kRudpErrRefused);
    EXPECT_EQ(notDelivered, 1);
    EXPECT_TRUE(peer.Receive(300).m_bytes.empty()) << "no second try after a refusal";
    RudpPortCounters counters = m_client.GetStats().Snapshot();
    EXPECT_EQ(counters[RudpCounter::NackReceived], 1u);
    EXPECT_EQ(counters[RudpCounter::PacketSent], 1u);

    asking = std::async(std::launch::async,
                        [&] { return m_client.Request(peer.Endpoint(), &request, &reply, &notDelivered, 150); });
    peer.Acknowledge(peer.Receive());
    ASSERT_EQ(asking.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_FALSE(asking.get());
    EXPECT_EQ(m_client.GetLastError(), kRudpErrTimeout);
    EXPECT_EQ(notDelivered, 0);
    EXPECT_TRUE(peer.Receive(200).m_bytes.empty()) << "an acknowledged request is not sent again";
    counters = m_client.GetStats().Snapshot();
    EXPECT_EQ(counters[RudpCounter::AckReceived], 1u);
    EXPECT_EQ(counters[RudpCounter::ResultWait], 1u);
}

// A service that stalls (its process stopped, its machine paused) while a request comes: the
// request waits in its socket unacknowledged. When the service reads again while the request's
// first copy has waited less than kLateRequestMs (before its requester can have given up), the
// request is served and answered as any other; when it reads only later, the request is refused
// as late ("N"), its later copies with it, and is never delivered, so that what it asked takes no
// effect that nobody waits for. The next request is served again.
class RudpLateRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::KeepArrivalStampsOn());
        ASSERT_TRUE(m_service.OpenOnAnyPort());
        m_at = CHostEndpoint(kLoopback, m_service.GetLocalPort());
        ASSERT_TRUE(m_client.Open(false, nullptr, 0));
        m_sender.Start();
    }
    void TearDown() override { m_sender.Stop(); }

    // The request, asked on a thread of its own.
    std::future<bool> Ask(int32_t value) {
        m_asked = Question(static_cast<uint32_t>(value), value);
        return std::async(std::launch::async,
                          [this] { return m_client.Request(m_at, &m_asked, &m_reply, &m_notDelivered, 0); });
    }
    // The service reads the request with the value and answers it.
    void Serve(int32_t value) {
        CMessage delivered;
        ASSERT_TRUE(m_service.WaitForMsg(&delivered, 5000)) << "a request its requester still waits for is served";
        EXPECT_EQ(delivered.GetIntByTagString("ARG_"), value);
        CMessage answer;
        answer.SetId(delivered.GetId());
        answer.CopyReplyHeader(&delivered);
        ASSERT_TRUE(m_sender.Send(answer, m_service.GetReplyRoute()));
    }
    // Waits until the requester has sent the try (0 for the first).
    void AwaitTry(uint32_t attempt) {
        ASSERT_TRUE(testing_support::BecomesTrue([&] {
            return m_client.GetStats().Snapshot().m_byRetry[attempt] != 0;
        })) << "try "
            << attempt;
    }

    CRudpServer m_service{"Svc7002.3"};
    CRudpReplySender m_sender;
    CHostEndpoint m_at;
    CRudpClient m_client{"Cli3", 1000};
    CMessage m_asked;
    CMessage m_reply;
    uint8_t m_notDelivered = 9;
};

TEST_F(RudpLateRequests, ARequestIsServedWhileItsRequesterTriesAndRefusedOnceItGaveUp) {
    static_assert(kRudpDefaultTries == 4, "the last try is the fourth");
    auto asking = Ask(1);
    // The service comes back while the requester waits in its third try.
    ASSERT_NO_FATAL_FAILURE(AwaitTry(2));
    ASSERT_NO_FATAL_FAILURE(Serve(1));
    ASSERT_EQ(asking.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_TRUE(asking.get()) << m_client.GetLastError();

    // Beside it, a request sent twice by hand just before, which is late by the rule too.
    RawPeer peer;
    const Bytes request = Datagram(3, kRudpKindRequest, 77, ResultRecord(9, 1), peer.Port(), 3, 0x55);
    peer.Send(CInetAddr(kLoopback, m_service.GetLocalPort()), request);
    peer.Send(CInetAddr(kLoopback, m_service.GetLocalPort()), request);
    EXPECT_FALSE(Ask(2).get());
    EXPECT_EQ(m_notDelivered, 1) << "the requester's tries ran out";
    // The service stays stalled until then: the requester gave up when its tries had run out, a
    // retry table less 1 ms a try at most (the tick clock's rounding), which is later than the
    // refusal.
    static_assert(kLateRequestMs + kRudpDefaultTries < kRudpDefaultTotalMs, "refused before the give-up");
    const RudpPortCounters before = m_service.GetStats().Snapshot();
    CMessage delivered;
    EXPECT_FALSE(m_service.WaitForMsg(&delivered, 100)) << "the request its requester gave up is not delivered";
    const RudpPortCounters after = m_service.GetStats().Snapshot();
    EXPECT_EQ(after[RudpCounter::MessageReceived], before[RudpCounter::MessageReceived]);
    EXPECT_EQ(after[RudpCounter::DuplicateReceived], before[RudpCounter::DuplicateReceived] + 4)
        << "the copies of the late requests";
    for (const char* which : {"the request", "its copy"}) {
        const Packet acknowledgement = peer.Receive();
        ASSERT_EQ(acknowledgement.m_bytes.size(), kRudpAckSize) << which;
        EXPECT_EQ(acknowledgement.m_bytes[1], kRudpAckRefused) << which << " is refused as late";
    }

    asking = Ask(3);
    ASSERT_NO_FATAL_FAILURE(Serve(3)) << "the next request is served";
    ASSERT_EQ(asking.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_TRUE(asking.get()) << m_client.GetLastError();
}

// The refusal's edge, and a request whose first tries were lost on the way: its first copy to
// arrive decides, and its later copies get the same answer. Three copies of one request come 250
// ms apart (its tries after a lost first, as the default table sends them) while the service
// stalls; the service reads them all when the first to arrive has waited just less than
// kLateRequestMs (it is served once, every copy acknowledged "A"), or just more (none is served,
// every copy refused "N"). Just less is 200 ms less; just more is any later. A busy machine may wake
// the reader later than it is due: the decision is checked against when it really read, timed
// from the first copy's send (served when read before kLateRequestMs from the start of the send,
// refused when the reader woke kLateRequestMs or more after its end).
TEST_F(RudpLateRequests, TheFirstCopyToArriveDecidesAtTheEdgeOfTheRefusal) {
    struct Case {
        const char* what;
        uint32_t readAtMs;  // after the first copy to arrive was sent
        bool served;
    } cases[] = {{"read just before", kLateRequestMs - 200, true}, {"read just after", kLateRequestMs + 1, false}};
    constexpr uint32_t kCopies = 3;
    constexpr auto kTry = std::chrono::milliseconds(kRudpDefaultTotalMs / kRudpDefaultTries);
    uint32_t id = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer peer;
        ++id;
        const Bytes request = Datagram(3, kRudpKindRequest, id, ResultRecord(id, 1), peer.Port(), 3, 0x55);
        const CInetAddr service(kLoopback, m_service.GetLocalPort());
        const auto first = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point firstSent;
        for (uint32_t copy = 0; copy < kCopies; ++copy) {
            std::this_thread::sleep_until(first + copy * kTry);
            peer.Send(service, request);
            if (copy == 0)
                firstSent = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_until(first + std::chrono::milliseconds(c.readAtMs));
        const auto woke = std::chrono::steady_clock::now();
        const RudpPortCounters before = m_service.GetStats().Snapshot();
        CMessage delivered;
        const bool served = m_service.WaitForMsg(&delivered, 100);
        const auto read = std::chrono::steady_clock::now();
        const auto late = std::chrono::milliseconds(kLateRequestMs);
        if (read - first < late) {
            EXPECT_TRUE(served) << "read " << (read - first) / std::chrono::milliseconds(1) << " ms after the send";
        }
        if (woke - firstSent >= late) {
            EXPECT_FALSE(served) << "read " << (woke - firstSent) / std::chrono::milliseconds(1) << " ms after it";
        }
        if (served != c.served)
            ::testing::Test::RecordProperty("readerWokeLateMs",
                                            static_cast<int>((woke - first) / std::chrono::milliseconds(1)));
        EXPECT_FALSE(m_service.WaitForMsg(&delivered, 100)) << "no copy is served again";
        const RudpPortCounters after = m_service.GetStats().Snapshot();
        EXPECT_EQ(after[RudpCounter::MessageReceived] - before[RudpCounter::MessageReceived], served ? 1u : 0u);
        for (uint32_t copy = 0; copy < kCopies; ++copy) {
            const Packet acknowledgement = peer.Receive();
            ASSERT_EQ(acknowledgement.m_bytes.size(), kRudpAckSize) << "copy " << copy;
            EXPECT_EQ(acknowledgement.m_bytes[1], served ? kRudpAckAccepted : kRudpAckRefused) << "copy " << copy;
        }
    }
}

// A reply that comes after the request gave up is refused with "N", and the
// next request through the same slot gets its own reply. Both replies go to
// the reply socket of the thread that makes the second request.
TEST_F(RudpRequestTest, ALateReplyIsRefusedAndHarmsNotTheNextRequest) {
    RawPeer peer;
    CMessage reply;
    const CMessage first = Question(1, 1);
    auto asking = std::async(std::launch::async,
                             [&] { return m_client.Request(peer.Endpoint(), &first, &reply, nullptr, 50); });
    const Packet sent = peer.Receive();
    ASSERT_GT(sent.m_bytes.size(), kRudpHeaderSize);
    peer.Acknowledge(sent);
    ASSERT_EQ(asking.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_FALSE(asking.get());
    EXPECT_EQ(m_client.GetLastError(), kRudpErrTimeout);
    EXPECT_EQ(m_client.GetStats().Snapshot()[RudpCounter::ResultWait], 1u);
    const uint16_t slot = platform::LoadBig16(sent.m_bytes.data() + 10);
    const uint32_t cookie = platform::LoadBig32(sent.m_bytes.data() + 12);

    const CMessage second = Question(2, 2);
    asking = std::async(std::launch::async,
                        [&] { return m_client.Request(peer.Endpoint(), &second, &reply, nullptr, 3000); });
    const Packet again = peer.Receive();
    ASSERT_GT(again.m_bytes.size(), kRudpHeaderSize);
    EXPECT_EQ(platform::LoadBig16(again.m_bytes.data() + 10), slot) << "the freed slot is handed out again";
    EXPECT_NE(platform::LoadBig32(again.m_bytes.data() + 12), cookie);
    peer.Acknowledge(again);

    // The late reply to the first request: refused.
    const CInetAddr replies = ReplyAddressOf(again);
    peer.Send(replies, Datagram(3, kRudpKindReply, 10, ResultRecord(1, 666), replies.GetPort(), slot, cookie));
    const Packet refusal = peer.Receive();
    ASSERT_EQ(refusal.m_bytes.size(), kRudpAckSize);
    EXPECT_EQ(refusal.m_bytes[1], kRudpAckRefused);

    // The reply to the second request: taken.
    peer.Send(replies, Datagram(3, kRudpKindReply, 11, ResultRecord(2, 3), replies.GetPort(), slot,
                                platform::LoadBig32(again.m_bytes.data() + 12)));
    const Packet taken = peer.Receive();
    ASSERT_EQ(taken.m_bytes.size(), kRudpAckSize);
    EXPECT_EQ(taken.m_bytes[1], kRudpAckAccepted);
    ASSERT_EQ(asking.wait_for(kWatchdog), std::future_status::ready);
    ASSERT_TRUE(asking.get()) << m_client.GetLastError();
    EXPECT_EQ(reply.GetId(), 2u);
    EXPECT_EQ(reply.GetIntByTagString("RES_"), 3);
}

// While its thread waits for nothing after an exchange, what reaches a reply socket is answered
// at once, by the process's late-reply watch: a reply that finds no waiting request is refused
// with "N".
TEST_F(RudpRequestTest, RepliesThatFindNoWaitingRequestAreRefusedAtOnce) {
    struct Case {
        const char* what;
        uint16_t slot;
        uint32_t cookie;
    } cases[] = {{"index beyond the table", 65000, 1}, {"slot nobody waits on", 0, 1}};
    RudpFreePendingSlot(RudpAllocPendingSlot());
    const CMessage request = Question(1, 1);
    CMessage reply;
    ASSERT_TRUE(m_client.Request(Service(), &request, &reply, nullptr, 0)) << m_client.GetLastError();
    RawPeer peer;
    const CInetAddr replies(kLoopback, RudpThreadReplySocket()->GetPort());
    for (const Case& c : cases) {
        const int64_t sentNs = WallNs();
        peer.Send(replies, Datagram(3, kRudpKindReply, 20, ResultRecord(1, 1), replies.GetPort(), c.slot, c.cookie));
        const Packet ack = peer.Receive();
        ASSERT_EQ(ack.m_bytes.size(), kRudpAckSize) << c.what;
        EXPECT_EQ(ack.m_bytes[1], kRudpAckRefused) << c.what;
        EXPECT_LT(ack.m_arrivedNs - sentNs, kAtOnceNs) << c.what;
    }
}

// A copy of a reply that comes after its exchange ended (the first acknowledgement was lost) is
// answered at once, while the requester waits for nothing; the requester's next exchange is
// undisturbed.
TEST_F(RudpRequestTest, ALateCopyOfAReplyIsAnsweredAtOnce) {
    RawPeer peer;
    const CMessage request = Question(1, 1);
    CMessage reply;
    // The far side answers on a thread of its own; the request is made on this thread, whose
    // reply socket stays open after it.
    Packet sent;
    Bytes answer;
    size_t acknowledgement = 0;
    std::thread far([&] {
        sent = peer.Receive();
        if (sent.m_bytes.size() <= kRudpHeaderSize)
            return;
        peer.Acknowledge(sent);
        answer = Datagram(3, kRudpKindReply, 77, ResultRecord(1, 2), ReplyAddressOf(sent).GetPort(),
                          platform::LoadBig16(sent.m_bytes.data() + 10), platform::LoadBig32(sent.m_bytes.data() + 12));
        peer.Send(ReplyAddressOf(sent), answer);
        acknowledgement = peer.Receive().m_bytes.size();
    });
    const bool answered = m_client.Request(peer.Endpoint(), &request, &reply, nullptr, 2000);
    far.join();
    ASSERT_TRUE(answered) << m_client.GetLastError();
    ASSERT_EQ(acknowledgement, kRudpAckSize) << "the reply was acknowledged";

    const int64_t copiedNs = WallNs();
    peer.Send(ReplyAddressOf(sent), answer);
    const Packet late = peer.Receive();
    ASSERT_EQ(late.m_bytes.size(), kRudpAckSize);
    EXPECT_EQ(late.m_bytes[1], kRudpAckRefused) << "no slot waits for it any more";
    EXPECT_EQ(platform::LoadBig32(late.m_bytes.data() + 4), 77u);
    EXPECT_LT(late.m_arrivedNs - copiedNs, kAtOnceNs);

    ASSERT_TRUE(m_client.Request(Service(), &request, &reply, nullptr, 0)) << m_client.GetLastError();
    EXPECT_EQ(reply.GetIntByTagString("RES_"), 2);
}

// The forged reply: host X (another address), asked once, learns a slot and its cookie and then
// sends "T" datagrams for that slot while the same thread asks another host L: with the cookies
// that follow its own, and (told by L's service, as if it could read the wire) with the very
// cookie of the request to L. A socket on L's own address sends the cookies that follow X's too.
// The requester takes L's reply and refuses every forged one.
TEST(RudpForgedReplies, AReplyCountsOnlyFromTheAddressAskedWithItsCookie) {
    constexpr int32_t kForged = 666;
    constexpr uint32_t kGuesses = 100;  // what the reply socket's buffer holds however slow its reader
    RawPeer x(0x7F000002);
    RawPeer besideL;
    std::promise<std::pair<uint16_t, uint32_t>> askedOfL;
    std::atomic<bool> forgedSent{false};
    test_objects::AnsweringService l([&](const CMessage& request) {
        askedOfL.set_value({request.GetReplyWord2(), request.GetReplyDword()});
        for (int i = 0; i < 500 && !forgedSent; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_NE(l.Port(), 0);
    CRudpClient client("Asker", 2000);
    ASSERT_TRUE(client.Open(false, nullptr, 0));

    // X is asked once and answers: it has seen a slot, its cookie and the reply port.
    Packet toX;
    std::thread xAnswers([&] {
        toX = x.Receive();
        if (toX.m_bytes.size() <= kRudpHeaderSize)
            return;
        x.Acknowledge(toX);
        x.Send(ReplyAddressOf(toX),
               Datagram(3, kRudpKindReply, 1, ResultRecord(1, 1), ReplyAddressOf(toX).GetPort(),
                        platform::LoadBig16(toX.m_bytes.data() + 10), platform::LoadBig32(toX.m_bytes.data() + 12)));
    });
    CMessage reply;
    const CMessage first = Question(1, 0);
    ASSERT_TRUE(client.Request(x.Endpoint(), &first, &reply, nullptr, 0)) << client.GetLastError();
    xAnswers.join();
    const uint16_t slot = platform::LoadBig16(toX.m_bytes.data() + 10);
    const uint32_t cookie = platform::LoadBig32(toX.m_bytes.data() + 12);
    const CInetAddr replies = ReplyAddressOf(toX);

    std::thread xForges([&] {
        auto [askedSlot, askedCookie] = askedOfL.get_future().get();
        for (uint32_t next = 1; next <= kGuesses; ++next) {
            const Bytes forged = Datagram(3, kRudpKindReply, 100 + next, ResultRecord(2, kForged), replies.GetPort(),
                                          slot, cookie + next);
            x.Send(replies, forged);
            besideL.Send(replies, forged);
        }
        x.Send(replies,
               Datagram(3, kRudpKindReply, 99, ResultRecord(2, kForged), replies.GetPort(), askedSlot, askedCookie));
        forgedSent = true;
    });
    const CMessage second = Question(2, 41);
    const bool answered = client.Request(CHostEndpoint(kLoopback, l.Port()), &second, &reply, nullptr, 0);
    xForges.join();
    ASSERT_TRUE(answered) << client.GetLastError();
    EXPECT_EQ(reply.GetIntByTagString("RES_"), 42) << "L's reply, not a forged one";
    // The answers to the forged replies, however late a busy machine runs the reply socket's
    // reader: the refusals among the expected answers and any that come after them.
    auto refusals = [](RawPeer& peer, int expected) {
        int answers = 0;
        int refused = 0;
        for (Packet ack = peer.Receive(); ack.m_bytes.size() == kRudpAckSize;
             ack = peer.Receive(answers < expected ? kArrivalMs : 200)) {
            ++answers;
            refused += ack.m_bytes[1] == kRudpAckRefused ? 1 : 0;
        }
        return refused;
    };
    EXPECT_EQ(refusals(x, kGuesses + 1), static_cast<int>(kGuesses) + 1)
        << "every reply from another address was refused";
    EXPECT_EQ(refusals(besideL, kGuesses), static_cast<int>(kGuesses))
        << "every guessed cookie from L's address was refused";
}

// A far hub built from the protocol's description answers from a client of its pool, not from
// the port the request reached: the reply is taken from that port of the address asked and
// acknowledged there, so the pool client's send succeeds, and so does every later request.
TEST(RudpPoolReplies, AReplyFromAnotherPortOfTheAddressAskedIsTakenAndAcknowledgedThere) {
    constexpr int kRequests = 3;
    CRudpServer farService("FarSvc");
    ASSERT_TRUE(farService.OpenOnAnyPort());
    const uint16_t farPort = farService.GetLocalPort();
    CRudpClient farPool("Cli1", 1000);
    ASSERT_TRUE(farPool.Open(false, nullptr, 0));
    std::atomic<int> resultsSent{0};
    std::thread far([&] {
        for (int i = 0; i < kRequests; ++i) {
            CMessage request;
            if (!farService.WaitForMsg(&request, kArrivalMs))
                return;
            CMessage answer;
            answer.SetId(request.GetId());
            answer.CopyReplyHeader(&request);
            static_cast<void>(answer.SetIntByName("RES_", request.GetIntByTagString("ARG_") + 1));
            resultsSent += farPool.SendResult(&answer) ? 1 : 0;
        }
    });
    CRudpClient client("Asker", 2000);
    ASSERT_TRUE(client.Open(false, nullptr, 0));
    int answered = 0;
    for (int i = 0; i < kRequests; ++i) {
        const CMessage request = Question(static_cast<uint32_t>(i), 10 * i);
        CMessage reply;
        answered += client.Request(CHostEndpoint(kLoopback, farPort), &request, &reply, nullptr, 0) &&
                            reply.GetIntByTagString("RES_") == 10 * i + 1
                        ? 1
                        : 0;
    }
    far.join();
    EXPECT_EQ(answered, kRequests);
    EXPECT_EQ(resultsSent, kRequests) << "each reply acknowledged to the pool client's port";
    EXPECT_EQ(farPool.GetStats().Snapshot()[RudpCounter::ResultSent], static_cast<uint32_t>(kRequests));
    EXPECT_EQ(farPool.GetStats().Snapshot()[RudpCounter::NackReceived], 0u);
}

TEST_F(RudpRequestTest, AReplyLargerThanTheRequestersBufferIsRefused) {
    RudpDatagram small(64);
    CRudpClient client("Small", 1000);
    ASSERT_TRUE(client.Open(false, nullptr, 0, &small));
    RawPeer peer;
    const CMessage request = Question(1, 1);
    CMessage reply;
    auto asking = std::async(std::launch::async,
                             [&] { return client.Request(peer.Endpoint(), &request, &reply, nullptr, 300); });
    const Packet sent = peer.Receive();
    ASSERT_GT(sent.m_bytes.size(), kRudpHeaderSize);
    peer.Acknowledge(sent);
    peer.Send(ReplyAddressOf(sent),
              Datagram(3, kRudpKindReply, 30, Bytes(65, 0), ReplyAddressOf(sent).GetPort(),
                       platform::LoadBig16(sent.m_bytes.data() + 10), platform::LoadBig32(sent.m_bytes.data() + 12)));
    const Packet ack = peer.Receive();
    ASSERT_EQ(ack.m_bytes.size(), kRudpAckSize);
    EXPECT_EQ(ack.m_bytes[1], kRudpAckRefused);
    ASSERT_EQ(asking.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_FALSE(asking.get());
}

TEST_F(RudpRequestTest, ARequestLargerThanTheBufferIsRefused) {
    RudpDatagram small(8);
    CRudpClient client("Tiny", 1000);
    ASSERT_TRUE(client.Open(false, nullptr, 0, &small));
    const CMessage request = Question(1, 1);
    CMessage reply;
    EXPECT_FALSE(client.Request(Service(), &request, &reply, nullptr, 100));
    EXPECT_EQ(client.GetLastError(), kRudpErrNoBuffer);
    EXPECT_FALSE(client.SendMessage(Service(), &request, 0));
    EXPECT_EQ(client.GetLastError(), kRudpErrTooLarge);
}

TEST_F(RudpRequestTest, ResultNeedsAnAddressAndAPort) {
    CMessage reply;
    EXPECT_FALSE(m_client.SendResult(&reply)) << "a reply built from nothing has no address";
    EXPECT_FALSE(m_client.SendResult(nullptr));
    EXPECT_EQ(m_client.GetStats().Snapshot()[RudpCounter::SendOk], 0u);
}

TEST_F(RudpRequestTest, WithEverySlotInUseTheNextRequestFails) {
    std::vector<CRudpPendingSlot*> taken;
    while (CRudpPendingSlot* slot = RudpAllocPendingSlot())
        taken.push_back(slot);
    ASSERT_EQ(taken.size(), CRudpPendingSlot::kMaxSlots);
    RawPeer peer;
    const CMessage request = Question(1, 1);
    CMessage reply;
    EXPECT_FALSE(m_client.Request(peer.Endpoint(), &request, &reply, nullptr, 100));
    EXPECT_EQ(m_client.GetStats().Snapshot()[RudpCounter::MessageExchange], 1u);
    EXPECT_TRUE(peer.Receive(0).m_bytes.empty());
    for (CRudpPendingSlot* slot : taken)
        RudpFreePendingSlot(slot);

    ASSERT_TRUE(m_client.Request(Service(), &request, &reply, nullptr, 0)) << m_client.GetLastError();
    EXPECT_EQ(reply.GetIntByTagString("RES_"), 2);
}

TEST(RudpPendingSlot, ArmWaitAndRoute) {
    constexpr uint32_t kAsked = 0x0A000009;
    constexpr uint16_t kAskedPort = 7002;
    CRudpPendingSlot* slot = RudpAllocPendingSlot();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Arm(nullptr, kAsked), 0u);
    RudpDatagram target(32);
    const uint32_t cookie = slot->Arm(&target, kAsked);
    ASSERT_NE(cookie, 0u);

    RudpDatagram reply(32);
    reply.SetSlotIndex(slot->GetIndex());
    reply.SetPayloadLength(3);
    reply.GetPayload()[2] = 0x5A;
    // Refused: a wrong cookie, or the right one from any other address than the asked.
    struct Refused {
        const char* what;
        uint32_t cookie;
        uint32_t address;
    } refused[] = {{"wrong cookie", cookie + 1, kAsked}, {"another address", cookie, kAsked + 1}};
    reply.SetSourcePort(kAskedPort);
    for (const Refused& r : refused) {
        reply.SetSlotCookie(r.cookie);
        reply.SetSourceAddress(r.address);
        EXPECT_FALSE(RudpRouteReply(reply)) << r.what;
    }
    // Taken from another port of the address asked, as from a client of the far hub's pool.
    reply.SetSlotCookie(cookie);
    reply.SetSourceAddress(kAsked);
    reply.SetSourcePort(kAskedPort + 1);
    ASSERT_TRUE(RudpRouteReply(reply));
    EXPECT_FALSE(RudpRouteReply(reply)) << "taken already";
    EXPECT_TRUE(slot->Wait(0));
    EXPECT_TRUE(target.IsReplied());
    EXPECT_EQ(target.GetPayloadLength(), 3u);
    EXPECT_EQ(target.GetPayload()[2], 0x5A);
    EXPECT_EQ(target.GetSourceAddress(), kAsked);

    const uint32_t next = slot->Arm(&target, kAsked);
    EXPECT_NE(next, cookie);
    EXPECT_NE(next, cookie + 1) << "the next cookie cannot be told from the last";
    EXPECT_FALSE(slot->Wait(0));
    reply.SetSlotCookie(next);
    EXPECT_FALSE(RudpRouteReply(reply)) << "a wait that gave up draws a new cookie";
    RudpFreePendingSlot(slot);
}

// The port list: blocks in order of construction, selection by position,
// and a reset that keeps the names.
struct Seen {
    std::vector<std::string> names;
    std::vector<int> positions;
    int count = -1;
};

void Record(const CRudpPortStats& stats, int position, int count, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->names.emplace_back(stats.GetName());
    seen->positions.push_back(position);
    seen->count = count;
}

TEST(RudpPortList, EnumerationByPositionAndReset) {
    const int before = RudpGetPortCount();
    auto first = std::make_unique<CRudpClient>("PortA", 1000);
    CRudpClient second("PortB", 1000);
    CRudpServer third("A name of more than thirty-one characters");
    ASSERT_EQ(RudpGetPortCount(), before + 3);

    Seen all;
    RudpForEachPort(Record, &all, -1);
    ASSERT_EQ(all.names.size(), static_cast<size_t>(before + 3));
    EXPECT_EQ(all.names[static_cast<size_t>(before)], "PortA");
    EXPECT_EQ(all.names.back(), "A name of more than thirty-one ");
    EXPECT_EQ(all.count, before + 3);

    Seen one;
    RudpForEachPort(Record, &one, before + 1);
    EXPECT_EQ(one.names, std::vector<std::string>{"PortB"});
    EXPECT_EQ(one.positions, std::vector<int>{before + 1});
    Seen none;
    RudpForEachPort(Record, &none, before + 3);
    EXPECT_TRUE(none.names.empty());

    second.GetStats().Count(RudpCounter::BadAddress, 0x0A000001, 7001);
    second.GetStats().Count(RudpCounter::RequestSend, 0x0A000002, 7002);
    second.GetStats().CountTransmission(9);
    RudpPortCounters counters = second.GetStats().Snapshot();
    EXPECT_EQ(counters.m_from.m_nAddress, 0x0A000001u);
    EXPECT_EQ(counters.m_to.m_nPort, 7002);
    EXPECT_EQ(counters.m_byRetry[5], 1u);
    RudpResetAllPortStats();
    counters = second.GetStats().Snapshot();
    for (size_t i = 0; i < kRudpCounterCount; ++i)
        EXPECT_EQ(counters.m_counters[i], 0u) << RudpCounterLabel(static_cast<RudpCounter>(i));
    EXPECT_EQ(counters.m_byRetry[5], 0u);
    EXPECT_EQ(counters.m_from.m_nAddress, 0u);
    EXPECT_EQ(counters.m_to.m_nPort, 0);
    EXPECT_STREQ(second.GetStats().GetName(), "PortB");

    first.reset();
    Seen after;
    RudpForEachPort(Record, &after, before);
    EXPECT_EQ(after.names, std::vector<std::string>{"PortB"}) << "a destroyed endpoint leaves the list";
}

TEST(RudpPortList, LabelsInConsoleOrder) {
    EXPECT_STREQ(RudpCounterLabel(RudpCounter::MessageExchange), "MsgExch");
    EXPECT_STREQ(RudpCounterLabel(RudpCounter::ReadWaitTimeout), "WtRdTm");
    EXPECT_STREQ(RudpCounterLabel(RudpCounter::TooSmall), "2Small");
    EXPECT_STREQ(RudpCounterLabel(RudpCounter::ResultReceived), "L2Res");
    EXPECT_STREQ(RudpCounterLabel(RudpCounter::DuplicateReceived), "RcvDup");
    EXPECT_STREQ(RudpCounterLabel(RudpCounter::PacketSent), "PktSent");
    EXPECT_EQ(static_cast<size_t>(RudpCounter::ResultReceived), kRudpErrorCounterCount);
    EXPECT_EQ(static_cast<size_t>(RudpCounter::ResultSent), kRudpErrorCounterCount + kRudpReceiveCounterCount);
}

}  // namespace
