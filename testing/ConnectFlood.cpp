// A flood of silent connections from fresh loopback addresses, and an honest client beside it.
#include "testing/ConnectFlood.h"

#include "platform/Socket.h"
#include "testing/BoundedWait.h"

#include <gtest/gtest.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

namespace testing_support {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// A connect that the server's full queue holds up is given up and made again, so that the
// thread sees its stop in time.
constexpr int kConnectMs = 200;
constexpr int kReadWaitMs = 50;

platform::SocketHandle ConnectFrom(uint32_t from, uint16_t port, int withinMs) {
    const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Stream);
    if (socket == platform::kInvalidSocket)
        return socket;
    if (platform::BindSocket(socket, platform::MakeSockAddrIn(from, 0)) == 0 &&
        platform::ConnectSocketWithin(socket, platform::MakeSockAddrIn(kLoopback, port), withinMs) == 0)
        return socket;
    (void)platform::CloseSocket(socket);
    return platform::kInvalidSocket;
}

// Reads what the service says, into `heard`, until `prompt` comes or it closes: what the client
// saw, or none when the deadline came first.
std::optional<Seen> ReadAnswer(platform::SocketHandle socket, const std::string& prompt,
                               const std::vector<std::string>& refusals, std::chrono::steady_clock::time_point deadline,
                               std::string& heard) {
    char bytes[512];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0 || platform::WaitReadable(socket, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        const int count = platform::ReceiveBytes(socket, bytes, sizeof bytes);
        if (count <= 0)
            return std::find(refusals.begin(), refusals.end(), heard) != refusals.end() ? Seen::ToldWhy : Seen::Nothing;
        heard.append(bytes, static_cast<size_t>(count));
        if (heard.find(prompt) != std::string::npos)
            return Seen::LetIn;
    }
}

std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

ConnectFlood::ConnectFlood(uint16_t port, size_t threads, uint32_t freshFrom) : m_port(port), m_nextFresh(freshFrom) {
    (void)platform::SocketsStartup(0x0101);
    for (size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Run(); });
}

ConnectFlood::~ConnectFlood() {
    m_bStop = true;
    for (std::thread& thread : m_threads)
        thread.join();
    (void)platform::SocketsCleanup();
}

uint32_t ConnectFlood::NextAddress() {
    // Skips the host parts 0 and 255 of each /24.
    for (;;) {
        const uint32_t address = m_nextFresh.fetch_add(1);
        if ((address & 0xFF) != 0 && (address & 0xFF) != 0xFF)
            return address;
    }
}

void ConnectFlood::Run() {
    while (!m_bStop.load()) {
        const platform::SocketHandle socket = ConnectFrom(NextAddress(), m_port, kConnectMs);
        if (socket == platform::kInvalidSocket)
            continue;
        ++m_nOpened;
        char bytes[512];
        while (!m_bStop.load()) {
            const int ready = platform::WaitReadable(socket, kReadWaitMs);
            if (ready < 0 || (ready > 0 && platform::ReceiveBytes(socket, bytes, sizeof bytes) <= 0))
                break;
        }
        (void)platform::CloseSocket(socket);
    }
}

bool ReachedTheService(platform::SocketHandle connection) {
    sockaddr_in ours{};
    sockaddr_in theirs{};
    socklen_t size = sizeof ours;
    if (::getsockname(connection, reinterpret_cast<sockaddr*>(&ours), &size) != 0)
        return true;
    size = sizeof theirs;
    if (::getpeername(connection, reinterpret_cast<sockaddr*>(&theirs), &size) != 0)
        return true;
    // The far end: from the service's address and port to ours.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.id.idiag_sport = theirs.sin_port;
    ask.request.id.idiag_dport = ours.sin_port;
    ask.request.id.idiag_src[0] = theirs.sin_addr.s_addr;
    ask.request.id.idiag_dst[0] = ours.sin_addr.s_addr;
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    alignas(nlmsghdr) char reply[4096];
    const ssize_t got = diag >= 0 && ::send(diag, &ask, sizeof ask, 0) == sizeof ask
                            ? ::recv(diag, reply, sizeof reply, 0)
                            : -1;
    if (diag >= 0)
        ::close(diag);
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
        return true;  // no such end: the service took it and has closed it
    // Still in its handshake, or known to nobody but the listener: the system dropped the end of
    // the handshake (or the answer to a cookie it sent) while the queue was full.
    const int state = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_state;
    return state != TCP_SYN_RECV && state != TCP_LISTEN;
}

SAnswer AwaitTextAnswer(uint16_t port, uint32_t from, const std::string& prompt,
                        const std::vector<std::string>& refusals) {
    SAnswer answer;
    const platform::SocketHandle socket = ConnectFrom(
        from, port, static_cast<int>(std::chrono::milliseconds(kConnectBound).count()));
    answer.heldBySystem = socket == platform::kInvalidSocket;
    if (answer.heldBySystem)
        return answer;
    const auto made = std::chrono::steady_clock::now();
    std::string heard;
    std::optional<Seen> seen = ReadAnswer(socket, prompt, refusals, made + kAnswerBound, heard);
    if (!seen && !ReachedTheService(socket)) {
        answer.heldBySystem = true;
        seen = ReadAnswer(socket, prompt, refusals, made + kConnectBound, heard);
    }
    answer.seen = seen.value_or(Seen::Nothing);
    answer.took = Since(made);
    (void)platform::CloseSocket(socket);
    return answer;
}

SFloodFigures HonestTriesBesideAConnectFlood(uint16_t port, uint32_t from, const HonestTry& honestTry) {
    SFloodFigures figures;
    const ConnectFlood flood(port, kFloodThreads, 0x7F010001);  // 127.1.0.1 and up
    // Under way once each thread has a connection open, and its first ones have been turned away
    // where the places are fewer.
    if (!BecomesTrue([&] { return flood.Opened() >= kFloodThreads; }))
        return figures;
    std::this_thread::sleep_for(kAnswerBound);
    const uint64_t openedBefore = flood.Opened();
    for (int i = 0; i < kHonestTries; ++i) {
        const SAnswer answer = honestTry(from);
        figures.letIn += answer.seen == Seen::LetIn ? 1 : 0;
        figures.toldWhy += answer.seen == Seen::ToldWhy ? 1 : 0;
        if (answer.heldBySystem) {
            ++figures.heldBySystem;
            continue;
        }
        figures.longest = std::max(figures.longest, answer.took);
        figures.missed += answer.seen != Seen::Nothing && answer.took <= kAnswerBound ? 0 : 1;
    }
    figures.floodOpened = flood.Opened() - openedBefore;
    return figures;
}

void SFloodFigures::Record() const {
    ::testing::Test::RecordProperty("LetIn", letIn);
    ::testing::Test::RecordProperty("ToldWhy", toldWhy);
    ::testing::Test::RecordProperty("Missed", missed);
    ::testing::Test::RecordProperty("HeldBySystem", heldBySystem);
    ::testing::Test::RecordProperty("LongestMs", static_cast<int>(longest.count()));
    ::testing::Test::RecordProperty("FloodConnections", static_cast<int>(floodOpened));
}

}  // namespace testing_support
