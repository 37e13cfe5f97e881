// The reply sender as a requester on the far side sees it: every try of a reply from the port
// its request came to, each reply its own tries (a reply that is never acknowledged costs no
// other reply to its destination), one send only to a destination that has never acknowledged,
// the service's statistics counting the replies, and what a flood of forged requesters can
// make it hold and send.
#include "objects/rudp/RudpReplySender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "AnsweringService.h"
#include "RudpTestSupport.h"
#include "objects/rudp/RudpClient.h"
#include "platform/Socket.h"
#include "testing/Sanitized.h"

namespace {

using namespace rudp_test;
using Bytes = std::vector<uint8_t>;

// Longer than the four tries of the default table (1000 ms) with room for a loaded machine.
constexpr int kAllTriesMs = 1600;

// A requester on one reply port, as the far side's process is: it asks, and acknowledges the
// replies it is told to.
class FarRequester {
public:
    explicit FarRequester(uint16_t servicePort) : m_service(kLoopback, servicePort) {}

    // Sends request number n (its slot and cookie n) and returns its transaction id.
    uint32_t Ask(uint16_t n) {
        const uint32_t id = ++m_nId;
        m_peer.Send(m_service, Datagram(kRudpLevel, kRudpKindRequest, id, RequestRecord(n), m_peer.Port(), n, n));
        return id;
    }
    // The next datagram other than an acknowledgement of a request, or an empty packet.
    Packet NextReply(int ms) {
        for (;;) {
            Packet packet = m_peer.Receive(ms);
            if (packet.m_bytes.size() != kRudpAckSize)
                return packet;
        }
    }
    void Acknowledge(const Packet& reply) { m_peer.Acknowledge(reply); }
    uint16_t Port() const { return m_peer.Port(); }

    static uint16_t SlotOf(const Packet& reply) {
        return platform::LoadBig16(reply.m_bytes.data() + rudp_offset::kSlotIndex);
    }

private:
    static Bytes RequestRecord(uint16_t n) {
        CMessage request;
        request.SetId(n);
        EXPECT_TRUE(request.SetIntByName("ARG_", n));
        Bytes bytes(request.GetWireSize());
        EXPECT_EQ(request.Serialize(bytes.data(), bytes.size()), bytes.size());
        return bytes;
    }

    RawPeer m_peer;
    CInetAddr m_service;
    uint32_t m_nId = 0;
};

// The tries of each reply that came (slot to count) within ms, every one from the service port;
// the replies of the slots in acknowledged are acknowledged as they come.
std::vector<int> TriesBySlot(FarRequester& far, uint16_t servicePort, const std::vector<uint16_t>& acknowledged,
                             int ms) {
    std::vector<int> tries(16, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const Packet reply = far.NextReply(static_cast<int>(left) + 1);
        if (reply.m_bytes.size() <= kRudpHeaderSize)
            break;
        EXPECT_EQ(reply.m_from.GetPort(), servicePort) << "a try from another port than the service's";
        const uint16_t slot = FarRequester::SlotOf(reply);
        ++tries.at(slot);
        for (const uint16_t answered : acknowledged) {
            if (answered == slot)
                far.Acknowledge(reply);
        }
    }
    return tries;
}

// A destination that acknowledged once has every reply tried four times, from the service's
// port, and one reply it never acknowledges costs none of the others (the one asked 800 ms later
// above all); before it first acknowledged, a reply went out once. The service counts it all.
TEST(RudpReplySender, EachReplyHasItsOwnTriesFromTheServicePort) {
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    FarRequester far(service.Port());

    far.Ask(1);  // never acknowledged, before the destination ever acknowledged: sent once
    EXPECT_EQ(TriesBySlot(far, service.Port(), {}, kAllTriesMs)[1], 1) << "one send to an unproven destination";
    far.Ask(2);  // acknowledged: the destination is proven
    EXPECT_EQ(TriesBySlot(far, service.Port(), {2}, 300)[2], 1);

    far.Ask(3);  // never acknowledged
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    far.Ask(4);  // asked 800 ms later, acknowledged only at its second try
    std::vector<int> tries(16, 0);
    bool fourthTaken = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAllTriesMs + 600);
    while (std::chrono::steady_clock::now() < deadline) {
        const Packet reply = far.NextReply(100);
        if (reply.m_bytes.size() <= kRudpHeaderSize)
            continue;
        EXPECT_EQ(reply.m_from.GetPort(), service.Port());
        const uint16_t slot = FarRequester::SlotOf(reply);
        if (++tries.at(slot) == 2 && slot == 4) {
            far.Acknowledge(reply);
            fourthTaken = true;
        }
    }
    EXPECT_EQ(tries[3], 4) << "every try of the reply never acknowledged";
    EXPECT_EQ(tries[4], 2) << "the next reply kept its own tries when the first ran out of them";
    EXPECT_TRUE(fourthTaken);

    const RudpPortCounters counters = service.GetServiceCounters();
    EXPECT_EQ(counters[RudpCounter::PacketSent], 1u + 1u + 4u + 2u);
    EXPECT_EQ(counters.m_byRetry[0], 4u);
    EXPECT_EQ(counters.m_byRetry[1], 2u);
    EXPECT_EQ(counters.m_byRetry[3], 1u);
    EXPECT_EQ(counters[RudpCounter::ResultSent], 2u) << "replies sent and acknowledged";
    EXPECT_EQ(counters[RudpCounter::SendOk], 2u);
    EXPECT_EQ(counters[RudpCounter::ResultSend], 2u) << "replies given up";
    EXPECT_EQ(counters.m_to.m_nPort, far.Port()) << "the destination of the last reply given up";
    EXPECT_EQ(service.GetReplyCounts().abandoned, 2u);
    EXPECT_EQ(service.GetRepliesHeld(), 0u) << "what the given-up replies held is free";
}

// The resident set of the process, in kB.
long ResidentKilobytes() {
    long pages = 0;
    long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? resident * 4 : 0;
}

// A forged requester: a socket on an address of 127.0.0.0/8 of its own that asks and never
// acknowledges, as a forged source address does.
struct Forger {
    platform::SocketHandle socket = platform::kInvalidSocket;
    uint32_t address = 0;
    uint16_t port = 0;
};

// A flood of requests from forged requesters that never acknowledge, 4,000 a second from 2,000
// addresses (the scaled form of 10,000: the places they may hold are bounded however many they
// are), in two waves, while two requesters that do acknowledge ask on: every request of theirs
// is answered, the sender holds no more than its bound for the forgers, each forged request
// draws one reply datagram at most, what the flood held is given back, and a second wave grows
// the process by less than a tenth.
TEST(RudpReplySender, AFloodOfForgedRequestersCostsTheOthersNothing) {
    constexpr int kForgers = 2000;
    constexpr int kPerSecond = 4000;
    constexpr auto kWave = std::chrono::seconds(1);
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    const CInetAddr target(kLoopback, service.Port());
    std::vector<Forger> forgers(kForgers);
    for (int i = 0; i < kForgers; ++i) {
        Forger& forger = forgers[static_cast<size_t>(i)];
        forger.address = 0x7F010000 + static_cast<uint32_t>(i) + 1;
        forger.socket = platform::OpenSocket(platform::SocketKind::Datagram);
        ASSERT_NE(forger.socket, platform::kInvalidSocket);
        ASSERT_EQ(platform::BindSocket(forger.socket, platform::MakeSockAddrIn(forger.address, 0)), 0);
        platform::SockAddrIn local;
        ASSERT_EQ(platform::GetLocalAddress(forger.socket, &local), 0);
        forger.port = platform::NetToHost16(local.port);
    }
    // The legitimate requesters make first contact before the flood.
    std::atomic<bool> flooding{true};
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> legitimate;
    for (int r = 0; r < 2; ++r) {
        legitimate.emplace_back([&, r] {
            CRudpClient client(("Legit" + std::to_string(r)).c_str(), 2000);
            if (!client.Open(false, nullptr, 0))
                return;
            for (int32_t argument = 0;; ++argument) {
                CMessage request;
                static_cast<void>(request.SetIntByName("ARG_", argument));
                CMessage reply;
                const bool ok = client.Request(CHostEndpoint(kLoopback, service.Port()), &request, &reply, nullptr,
                                               0) &&
                                reply.GetIntByTagString("RES_") == argument + 1;
                ++(ok ? answered : failed);
                if (argument == 0)
                    ++ready;
                if (!flooding)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    while (ready < 2 && failed == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    CMessage forged;
    static_cast<void>(forged.SetIntByName("ARG_", 1));
    Bytes payload(forged.GetWireSize());
    ASSERT_EQ(forged.Serialize(payload.data(), payload.size()), payload.size());
    size_t mostHeld = 0;
    int sent = 0;
    // One wave of the flood; the first fills what is bounded however long a flood lasts (the
    // duplicate filter's senders above all), the second must not grow it.
    auto flood = [&] {
        const int first = sent;
        const auto start = std::chrono::steady_clock::now();
        for (auto now = start; now - start < kWave; now = std::chrono::steady_clock::now()) {
            const auto due = first + std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() *
                                         kPerSecond / 1000;
            for (; sent < due; ++sent) {
                const Forger& forger = forgers[static_cast<size_t>(sent % kForgers)];
                const Bytes request = Datagram(kRudpLevel, kRudpKindRequest, static_cast<uint32_t>(sent + 1), payload,
                                               forger.port, 1, static_cast<uint32_t>(sent + 1));
                const platform::SockAddrIn to = platform::MakeSockAddrIn(target.GetAddress(), target.GetPort());
                static_cast<void>(platform::SendDatagram(forger.socket, to, request.data(), request.size()));
            }
            mostHeld = std::max(mostHeld, service.GetRepliesHeld());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kAllTriesMs));
    };
    const long residentAtStart = ResidentKilobytes();
    flood();
    const long residentBefore = ResidentKilobytes();
    flood();
    const long residentAfter = ResidentKilobytes();
    flooding = false;
    for (std::thread& thread : legitimate)
        thread.join();

    EXPECT_EQ(failed, 0) << "of " << answered.load() << " legitimate requests";
    EXPECT_GT(answered, 20);
    EXPECT_LE(mostHeld, CRudpReplySender::kMaxUnproven + 2) << "the forgers held no more than their places";
    int mostDrawn = 0;
    long drawnBytes = 0;
    for (const Forger& forger : forgers) {
        int drawn = 0;
        uint8_t bytes[2048];
        while (platform::WaitReadable(forger.socket, 0) > 0) {
            const int length = platform::ReceiveDatagram(forger.socket, nullptr, bytes, sizeof bytes);
            if (length <= 0)
                break;
            drawnBytes += length;
            drawn += length > static_cast<int>(kRudpAckSize) ? 1 : 0;
        }
        mostDrawn = std::max(mostDrawn, drawn);
        static_cast<void>(platform::CloseSocket(forger.socket));
    }
    const int perForger = (sent + kForgers - 1) / kForgers;
    EXPECT_LE(mostDrawn, perForger) << "one reply datagram at most for each forged request";
    EXPECT_EQ(service.GetRepliesHeld(), 0u) << "what the flood held is free";
    // A sanitized build holds freed memory back in its quarantine, so only the others can tell.
    if (!testing_support::kSanitizedBuild) {
        EXPECT_LE(residentAfter, residentBefore + residentBefore / 10)
            << "resident " << residentAtStart << " kB at the start, " << residentBefore << " kB after the first wave, "
            << residentAfter << " kB after the second; " << sent << " forged requests drew " << drawnBytes << " bytes";
    }
}

}  // namespace
