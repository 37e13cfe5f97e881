// Tests of the POSIX socket layer: datagrams on loopback, refusal of oversized
// datagrams, waking blocked waits by shutdown, send errors without SIGPIPE, and
// one send time-out for a whole buffer.
#include "platform/Socket.h"
#include "testing/ArrivalStamps.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace platform {
namespace {

// Kept in host byte order; Loopback converts it with HostToNet32 before it goes into an address.
constexpr uint32_t kLoopback = 0x7F000001;
// Bounds how long a test waits for a background thread after waking it, so a wake that never comes
// fails the test instead of hanging the run.
constexpr auto kThreadWatchdog = std::chrono::seconds(10);

// Both fields end up in network byte order; port 0, as BoundSocket passes it, lets the bind pick
// any free port.
SockAddrIn Loopback(uint16_t portHostOrder) {
    SockAddrIn address;
    address.address = HostToNet32(kLoopback);
    address.port = HostToNet16(portHostOrder);
    return address;
}

// A socket bound to a free port on 127.0.0.1, closed at the end of the test.
class BoundSocket {
public:
    // The bind asks for port 0, so the chosen port is read back with GetLocalAddress and kept in
    // host order. The checks are EXPECTs, so a failure here does not stop the constructor, and the
    // test then fails at its own checks.
    explicit BoundSocket(SocketKind kind) : m_handle(OpenSocket(kind)) {
        EXPECT_NE(m_handle, kInvalidSocket);
        EXPECT_EQ(BindSocket(m_handle, Loopback(0)), 0);
        SockAddrIn local;
        EXPECT_EQ(GetLocalAddress(m_handle, &local), 0);
        m_port = NetToHost16(local.port);
    }
    // Copying is deleted so that two objects cannot close the same handle.
    ~BoundSocket() { CloseSocket(m_handle); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    SocketHandle Handle() const { return m_handle; }
    // The address is rebuilt from the stored port on each call rather than kept whole.
    SockAddrIn Address() const { return Loopback(m_port); }

private:
    SocketHandle m_handle;
    uint16_t m_port = 0;
};

// 0xA5A55A5A ^ 15 flips the low four bits, so 0x5A becomes 0x55 and the bytes are stored as A5 A5
// 5A 55, most significant first. The last check reads the first byte of HostToNet32's result in
// memory, which must be the top octet 0x0A on any host.
TEST(SocketByteOrder, BigEndianLoadsAndStores) {
    uint8_t bytes[4] = {};
    StoreBig32(bytes, 0xA5A55A5A ^ 15);
    EXPECT_EQ(bytes[0], 0xA5);
    EXPECT_EQ(bytes[3], 0x55);
    EXPECT_EQ(LoadBig32(bytes), 0xA5A55A55u);
    StoreBig16(bytes, 0x1F90);
    EXPECT_EQ(bytes[0], 0x1F);
    EXPECT_EQ(bytes[1], 0x90);
    EXPECT_EQ(LoadBig16(bytes), 0x1F90);
    EXPECT_EQ(HostToNet16(NetToHost16(0x1234)), 0x1234);
    const uint32_t net = HostToNet32(0x0A000001);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&net)[0], 0x0A);
}

// Both forms of the dotted text: octets of one, two and three digits, without leading zeros, most
// significant first.
TEST(SocketDottedAddress, WritesEachOctetWithoutLeadingZeros) {
    const struct {
        uint32_t address;
        const char* text;
    } cases[] = {
        {0x00000000, "0.0.0.0"},    {0xFFFFFFFF, "255.255.255.255"}, {0x0A00FF01, "10.0.255.1"},
        {0x28096400, "40.9.100.0"}, {0xC0A80064, "192.168.0.100"},
    };
    // The buffer is filled with 'x' first, so a missing terminator or a stray byte shows in the
    // comparison. Each case is checked in both forms: written into a buffer of kDottedAddressSize
    // and returned as a string.
    for (const auto& entry : cases) {
        char text[kDottedAddressSize];
        std::memset(text, 'x', sizeof text);
        FormatDottedAddress(entry.address, text);
        EXPECT_STREQ(text, entry.text) << std::hex << entry.address;
        EXPECT_EQ(DottedAddress(entry.address), entry.text) << std::hex << entry.address;
    }
}

// Other code in the process may already hold startups, so the counts are compared with the value
// read before. Two startups take two cleanups. An extra cleanup is only tried when the count began
// at zero, since otherwise it would undo a startup this test does not own.
TEST(SocketStartup, CountsStartsAndRefusesAnExtraCleanup) {
    const int before = SocketsStartupCount();
    ASSERT_EQ(SocketsStartup(0x0101), 0);
    ASSERT_EQ(SocketsStartup(0x0101), 0);
    EXPECT_EQ(SocketsStartupCount(), before + 2);
    EXPECT_EQ(SocketsCleanup(), 0);
    EXPECT_EQ(SocketsCleanup(), 0);
    EXPECT_EQ(SocketsStartupCount(), before);
    EXPECT_EQ(SocketsStartup(0x0000), kErrVersionNotSupported);
    if (before == 0) {
        EXPECT_EQ(SocketsCleanup(), -1);
        EXPECT_EQ(LastSocketError(), kErrNotStarted);
    }
}

// sizeof text counts the terminator, so six bytes are sent and STREQ can compare the buffer as it
// is. The empty datagram is a datagram of its own: the socket reports readable again, and the read
// returns 0 with the source filled in.
TEST(SocketDatagram, RoundTripCarriesSourceAndEmptyDatagrams) {
    BoundSocket receiver(SocketKind::Datagram);
    BoundSocket sender(SocketKind::Datagram);
    const char text[] = "hello";
    ASSERT_EQ(SendDatagram(sender.Handle(), receiver.Address(), text, sizeof text), static_cast<int>(sizeof text));
    ASSERT_EQ(SendDatagram(sender.Handle(), receiver.Address(), text, 0), 0);

    ASSERT_EQ(WaitReadable(receiver.Handle(), 5000), 1);
    char buffer[16] = {};
    SockAddrIn from;
    ASSERT_EQ(ReceiveDatagram(receiver.Handle(), &from, buffer, sizeof buffer), static_cast<int>(sizeof text));
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(from.port, sender.Address().port);
    EXPECT_EQ(from.address, HostToNet32(kLoopback));

    ASSERT_EQ(WaitReadable(receiver.Handle(), 5000), 1);
    // The source is cleared, so the port check shows that the empty read wrote it.
    from = SockAddrIn{};
    EXPECT_EQ(ReceiveDatagram(receiver.Handle(), &from, buffer, sizeof buffer), 0);
    EXPECT_EQ(from.port, sender.Address().port);
}

// 17 bytes meet a 16-byte buffer. The read fails with kErrMessageSize instead of returning a cut
// datagram, still reports the source, and consumes the datagram, as the whole 3-byte read that
// follows shows.
TEST(SocketDatagram, OversizedDatagramIsRefusedNotTruncated) {
    BoundSocket receiver(SocketKind::Datagram);
    BoundSocket sender(SocketKind::Datagram);
    std::array<uint8_t, 17> big{};
    big.fill(0xEE);
    const uint8_t small[3] = {1, 2, 3};
    ASSERT_EQ(SendDatagram(sender.Handle(), receiver.Address(), big.data(), big.size()), 17);
    ASSERT_EQ(SendDatagram(sender.Handle(), receiver.Address(), small, sizeof small), 3);

    uint8_t buffer[16] = {};
    SockAddrIn from;
    ASSERT_EQ(WaitReadable(receiver.Handle(), 5000), 1);
    EXPECT_EQ(ReceiveDatagram(receiver.Handle(), &from, buffer, sizeof buffer), -1);
    EXPECT_EQ(LastSocketError(), kErrMessageSize);
    EXPECT_EQ(from.port, sender.Address().port);

    // The refused datagram is gone; the next one arrives whole.
    ASSERT_EQ(WaitReadable(receiver.Handle(), 5000), 1);
    ASSERT_EQ(ReceiveDatagram(receiver.Handle(), &from, buffer, sizeof buffer), 3);
    EXPECT_EQ(buffer[2], 3);
}

// On an empty queue the call fails at once with kErrWouldBlock, even though the socket blocks. The
// wait before the second read makes sure the datagram is there, so the read does not race the
// send.
TEST(SocketDatagram, AWaitingReadTakesOnlyWhatWaitsAlreadyEvenOnABlockingSocket) {
    BoundSocket receiver(SocketKind::Datagram);
    BoundSocket sender(SocketKind::Datagram);
    char buffer[8] = {};
    SockAddrIn from;
    EXPECT_EQ(ReceiveWaitingDatagram(receiver.Handle(), &from, buffer, sizeof buffer), -1);
    EXPECT_EQ(LastSocketError(), kErrWouldBlock);
    ASSERT_EQ(SendDatagram(sender.Handle(), receiver.Address(), "abc", 3), 3);
    ASSERT_EQ(WaitReadable(receiver.Handle(), 5000), 1);
    EXPECT_EQ(ReceiveWaitingDatagram(receiver.Handle(), &from, buffer, sizeof buffer), 3);
    EXPECT_EQ(from.port, sender.Address().port);
    EXPECT_EQ(ReceiveWaitingDatagram(receiver.Handle(), &from, buffer, sizeof buffer), -1);
    EXPECT_EQ(LastSocketError(), kErrWouldBlock);
}

// A batch sent in one call arrives whole and in order, to each datagram's own destination; a
// batch read takes what waits in one call, refuses a datagram longer than its room alone (its
// source kept), and waits for the first only; a shut-down socket ends it.
TEST(SocketDatagram, BatchesSendAndReceiveSeveralDatagramsInOneCallEachWhole) {
    BoundSocket receiver(SocketKind::Datagram);
    BoundSocket other(SocketKind::Datagram);
    BoundSocket sender(SocketKind::Datagram);
    // Each text fits its 8-byte row with a terminator; "fourty" is 6 bytes, one more than a
    // receiving room holds.
    char outgoing[4][8] = {"one", "two", "three", "fourty"};
    BatchDatagram sending[4];
    for (size_t i = 0; i < 4; ++i)
        sending[i] = BatchDatagram{i == 1 ? other.Address() : receiver.Address(), outgoing[i], 0,
                                   static_cast<int>(std::strlen(outgoing[i]))};
    // Entry 1 goes to other, so receiver gets three datagrams: "one", "three" and "fourty".
    ASSERT_EQ(SendDatagrams(sender.Handle(), sending, 4), 4);

    // Rooms of 5 bytes: "three" fills one exactly with no terminator, so it is compared by length
    // below.
    char rooms[4][5] = {};
    BatchDatagram received[4];
    for (size_t i = 0; i < 4; ++i)
        received[i] = BatchDatagram{SockAddrIn{}, rooms[i], sizeof rooms[i], 0};
    ASSERT_EQ(WaitReadable(receiver.Handle(), 5000), 1);
    // Results are packed in arrival order, not by sending index, so received[1] holds "three".
    ASSERT_EQ(ReceiveDatagrams(receiver.Handle(), received, 4), 3);
    EXPECT_EQ(std::string(rooms[0], 3), "one");
    EXPECT_EQ(received[0].length, 3);
    EXPECT_EQ(received[0].peer.port, sender.Address().port);
    EXPECT_EQ(std::string(rooms[1], 5), "three");
    // The oversized datagram takes a slot with length -1 and keeps its source, instead of failing
    // the whole batch.
    EXPECT_EQ(received[2].length, -1) << "longer than its room";
    EXPECT_EQ(received[2].peer.port, sender.Address().port);
    ASSERT_EQ(WaitReadable(other.Handle(), 5000), 1);
    // The same array is reused, so "two" lands in rooms[0] over "one".
    ASSERT_EQ(ReceiveDatagrams(other.Handle(), received, 4), 1);
    EXPECT_EQ(std::string(rooms[0], 3), "two");

    // With a 20 ms time-out, an empty queue ends the blocking batch read with kErrWouldBlock;
    // after the shutdown the read fails with kErrShutDown instead.
    ASSERT_EQ(SetReceiveTimeout(receiver.Handle(), 20), 0);
    EXPECT_EQ(ReceiveDatagrams(receiver.Handle(), received, 4), -1);
    EXPECT_EQ(LastSocketError(), kErrWouldBlock);
    ASSERT_EQ(ShutdownSocket(receiver.Handle(), ShutdownDirection::Receive), 0);
    EXPECT_EQ(ReceiveDatagrams(receiver.Handle(), received, 4), -1);
    EXPECT_EQ(LastSocketError(), kErrShutDown);
}

// Arrival stamps are compared with this, so it reads the system clock; the steady clock has an
// unrelated epoch.
int64_t WallClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A stamping socket tells when a datagram came in, before its reader took it; one that does not
// stamp tells 0. The kernel's stamp and this process's clock read the time by different paths,
// which may differ by a few microseconds, so each bound allows a millisecond; the datagram is read
// well after that past its arrival.
TEST(SocketDatagram, AStampingSocketTellsWhenEachDatagramArrivedNotWhenItWasRead) {
    // One millisecond, in nanoseconds, of slack each way between the kernel's stamp and this
    // clock.
    constexpr int64_t kClockPaths = 1'000'000;
    // The test stops here if stamps cannot be kept on.
    ASSERT_TRUE(testing_support::KeepArrivalStampsOn());
    BoundSocket receiver(SocketKind::Datagram);
    BoundSocket sender(SocketKind::Datagram);
    char buffer[8] = {};
    SockAddrIn from;
    int64_t arrived = -1;
    ASSERT_EQ(SendDatagram(sender.Handle(), receiver.Address(), "a", 1), 1);
    ASSERT_EQ(WaitReadable(receiver.Handle(), 5000), 1);
    EXPECT_EQ(ReceiveStampedDatagram(receiver.Handle(), &from, buffer, sizeof buffer, &arrived), 1);
    // A socket without stamps sets arrived to 0 rather than leaving the -1 given before.
    EXPECT_EQ(arrived, 0) << "a socket without stamps";

    ASSERT_EQ(SetArrivalStamps(receiver.Handle(), true), 0);
    const int64_t beforeSending = WallClockNs();
    ASSERT_EQ(SendDatagram(sender.Handle(), receiver.Address(), "bc", 2), 2);
    ASSERT_EQ(WaitReadable(receiver.Handle(), 5000), 1);
    const int64_t waiting = WallClockNs();
    // The 20 ms sleep puts the read well past the slack, so a stamp taken at read time would land
    // above waiting + kClockPaths.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReceiveStampedDatagram(receiver.Handle(), &from, buffer, sizeof buffer, &arrived), 2);
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_EQ(from.port, sender.Address().port);
    EXPECT_GE(arrived, beforeSending - kClockPaths);
    EXPECT_LE(arrived, waiting + kClockPaths) << "stamped when it arrived, not when it was read";

    // A batch read tells how long each datagram waited for it: from its arrival to the read.
    ASSERT_EQ(SendDatagram(sender.Handle(), receiver.Address(), "d", 1), 1);
    ASSERT_EQ(WaitReadable(receiver.Handle(), 5000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Only three fields are given, so the rest of each entry starts zeroed; the two rooms are the
    // two 4-byte halves of buffer.
    BatchDatagram batch[2] = {{SockAddrIn{}, buffer, 4}, {SockAddrIn{}, buffer + 4, 4}};
    ASSERT_EQ(ReceiveDatagrams(receiver.Handle(), batch, 2), 1);
    // Whole milliseconds, cut: 20 ms less what the clocks' paths may differ.
    EXPECT_GE(batch[0].waitedMs, 19u);
    // Upper bound: the wait cannot exceed the time since just before the second send, plus the
    // slack. The field is widened to int64_t before it is scaled to nanoseconds.
    EXPECT_LE(int64_t{batch[0].waitedMs} * 1'000'000, WallClockNs() - beforeSending + kClockPaths);
}

// A blocking read on an empty socket gives up with kErrWouldBlock after at least the 20 ms
// time-out. The second read has no wait before it and still gets the datagram, because it blocks
// up to the same time-out. A negative time-out is refused.
TEST(SocketWait, AReceiveTimeOutEndsABlockingReceiveAndADatagramEndsItSooner) {
    BoundSocket receiver(SocketKind::Datagram);
    BoundSocket sender(SocketKind::Datagram);
    ASSERT_EQ(SetReceiveTimeout(receiver.Handle(), 20), 0);
    char buffer[8] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReceiveDatagram(receiver.Handle(), nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(LastSocketError(), kErrWouldBlock);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    ASSERT_EQ(SendDatagram(sender.Handle(), receiver.Address(), "x", 1), 1);
    EXPECT_EQ(ReceiveDatagram(receiver.Handle(), nullptr, buffer, sizeof buffer), 1);
    EXPECT_EQ(SetReceiveTimeout(receiver.Handle(), -1), -1);
}

// The 50 ms check shows the thread is really blocked before the shutdown, so the test sees a wake
// and not a read that failed at once.
TEST(SocketWait, ShutdownWakesABlockedDatagramReceive) {
    BoundSocket socket(SocketKind::Datagram);
    auto receiver = std::async(std::launch::async, [&] {
        char buffer[8];
        const int received = ReceiveDatagram(socket.Handle(), nullptr, buffer, sizeof buffer);
        return received == -1 ? LastSocketError() : 0;
    });
    ASSERT_EQ(receiver.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(ShutdownSocket(socket.Handle(), ShutdownDirection::Receive), 0);
    ASSERT_EQ(receiver.wait_for(kThreadWatchdog), std::future_status::ready);
    EXPECT_EQ(receiver.get(), kErrShutDown);
}

// An idle datagram socket has nothing to read within 20 ms, is writable at once and holds zero
// bytes.
TEST(SocketWait, TimesOutWhenNothingArrives) {
    BoundSocket socket(SocketKind::Datagram);
    EXPECT_EQ(WaitReadable(socket.Handle(), 20), 0);
    EXPECT_EQ(WaitWritable(socket.Handle(), 0), 1);
    EXPECT_EQ(BytesAvailable(socket.Handle()), 0);
}

// ready starts true, so the first call must clear the entry of each socket that is not readable.
// Only second is sent to, so only its flag is set.
TEST(SocketWait, AnyReadableTellsWhichSocketsAreReady) {
    BoundSocket first(SocketKind::Datagram);
    BoundSocket second(SocketKind::Datagram);
    const SocketHandle sockets[2] = {first.Handle(), second.Handle()};
    bool ready[2] = {true, true};
    EXPECT_EQ(WaitAnyReadable(sockets, ready, 2, 10), 0);
    EXPECT_FALSE(ready[0]);
    EXPECT_FALSE(ready[1]);
    ASSERT_EQ(SendDatagram(first.Handle(), second.Address(), "x", 1), 1);
    EXPECT_EQ(WaitAnyReadable(sockets, ready, 2, 5000), 1);
    EXPECT_FALSE(ready[0]);
    EXPECT_TRUE(ready[1]);
}

// After a shutdown in both directions, the endless wait reports the socket readable (1) and only
// the read that follows tells of the shutdown, so a waiter has to check the read as well as the
// wait.
TEST(SocketWait, ShutdownWakesAnEndlessDatagramWait) {
    BoundSocket socket(SocketKind::Datagram);
    auto waiter = std::async(std::launch::async, [&] {
        const int wait = WaitReadable(socket.Handle(), kWaitForever);
        char buffer[8];
        const int received = ReceiveDatagram(socket.Handle(), nullptr, buffer, sizeof buffer);
        return std::pair{wait, received == -1 ? LastSocketError() : 0};
    });
    ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(ShutdownSocket(socket.Handle(), ShutdownDirection::Both), 0);
    ASSERT_EQ(waiter.wait_for(kThreadWatchdog), std::future_status::ready);
    const auto [wait, error] = waiter.get();
    EXPECT_EQ(wait, 1);
    EXPECT_EQ(error, kErrShutDown);
}

// Shutting down a listening socket ends a blocked accept, which then returns kInvalidSocket.
TEST(SocketStream, ShutdownWakesABlockedAccept) {
    BoundSocket listener(SocketKind::Stream);
    ASSERT_EQ(ListenSocket(listener.Handle(), 5), 0);
    auto acceptor = std::async(std::launch::async, [&] { return AcceptSocket(listener.Handle(), nullptr); });
    ASSERT_EQ(acceptor.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(ShutdownSocket(listener.Handle(), ShutdownDirection::Both), 0);
    ASSERT_EQ(acceptor.wait_for(kThreadWatchdog), std::future_status::ready);
    EXPECT_EQ(acceptor.get(), kInvalidSocket);
}

// The accepted side is closed at once; early sends can still go into the buffers, so up to 100
// blocks of 4 KB are sent until one fails. The failure must come back as -1 with
// kErrConnectionReset, not as a SIGPIPE that would end the test process.
TEST(SocketStream, SendToAClosedPeerFailsWithoutSignal) {
    BoundSocket listener(SocketKind::Stream);
    ASSERT_EQ(ListenSocket(listener.Handle(), 5), 0);
    const SocketHandle client = OpenSocket(SocketKind::Stream);
    ASSERT_EQ(ConnectSocket(client, listener.Address()), 0);
    SockAddrIn peer;
    const SocketHandle served = AcceptSocket(listener.Handle(), &peer);
    ASSERT_NE(served, kInvalidSocket);
    EXPECT_EQ(peer.address, HostToNet32(kLoopback));
    ASSERT_EQ(CloseSocket(served), 0);

    std::array<char, 4096> block{};
    int result = 0;
    for (int i = 0; i < 100 && result >= 0; ++i)
        result = SendBytes(client, block.data(), block.size());
    EXPECT_EQ(result, -1);
    EXPECT_EQ(LastSocketError(), kErrConnectionReset);
    CloseSocket(client);
}

// The probe binds a free port and closes it when the block ends, so nothing listens there when the
// connect is tried.
TEST(SocketStream, ConnectToAClosedPortIsRefused) {
    SockAddrIn closedPort;
    {
        BoundSocket probe(SocketKind::Stream);
        closedPort = probe.Address();
    }
    const SocketHandle client = OpenSocket(SocketKind::Stream);
    EXPECT_EQ(ConnectSocket(client, closedPort), -1);
    EXPECT_EQ(LastSocketError(), kErrConnectionRefused);
    CloseSocket(client);
}

// The bounded connect reaches a live listener within 5000 ms, and a refusal comes back as -1 with
// kErrConnectionRefused, as with the plain connect.
TEST(SocketStream, BoundedConnectReachesAListenerAndReportsARefusal) {
    BoundSocket listener(SocketKind::Stream);
    ASSERT_EQ(ListenSocket(listener.Handle(), 1), 0);
    const SocketHandle client = OpenSocket(SocketKind::Stream);
    ASSERT_EQ(ConnectSocketWithin(client, listener.Address(), 5000), 0);
    EXPECT_EQ(SendBytes(client, "x", 1), 1);  // still usable as a blocking socket
    CloseSocket(client);
    SockAddrIn closedPort;
    {
        BoundSocket probe(SocketKind::Stream);
        closedPort = probe.Address();
    }
    const SocketHandle refused = OpenSocket(SocketKind::Stream);
    EXPECT_EQ(ConnectSocketWithin(refused, closedPort, 5000), -1);
    EXPECT_EQ(LastSocketError(), kErrConnectionRefused);
    CloseSocket(refused);
}

// A connected pair of stream sockets on loopback, both closed at the end.
class StreamPair {
public:
    // With a backlog of 1 the connect completes before AcceptSocket is called, so one thread can
    // do both. The listener is closed when the constructor returns, and the accepted connection
    // stays open.
    StreamPair() {
        BoundSocket listener(SocketKind::Stream);
        EXPECT_EQ(ListenSocket(listener.Handle(), 1), 0);
        m_sender = OpenSocket(SocketKind::Stream);
        EXPECT_EQ(ConnectSocket(m_sender, listener.Address()), 0);
        m_receiver = AcceptSocket(listener.Handle(), nullptr);
    }
    ~StreamPair() {
        CloseSocket(m_sender);
        CloseSocket(m_receiver);
    }
    StreamPair(const StreamPair&) = delete;
    StreamPair& operator=(const StreamPair&) = delete;

    SocketHandle Sender() const { return m_sender; }
    SocketHandle Receiver() const { return m_receiver; }
    // Exactly count bytes from the receiving side ("" when they do not come).
    std::string Receive(size_t count) const {
        // A stream read may return fewer bytes than asked, so it loops. A 5 s wait with nothing, a
        // closed peer or an error all give an empty string, never a partial one.
        std::string bytes(count, '\0');
        for (size_t got = 0; got < count;) {
            if (WaitReadable(m_receiver, 5000) != 1)
                return {};
            const int received = ReceiveBytes(m_receiver, bytes.data() + got, count - got);
            if (received <= 0)
                return {};
            got += static_cast<size_t>(received);
        }
        return bytes;
    }

private:
    SocketHandle m_sender = kInvalidSocket;
    SocketHandle m_receiver = kInvalidSocket;
};

TEST(SocketStream, SendsARangeOfAFileAndLeavesItsPositionAlone) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string content = "0123456789abcdefghij";
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
    ASSERT_EQ(std::fflush(file), 0);
    // The position is set to 3, so the final ftell shows that the sends used their own offsets and
    // left it there. Offset 10 with count 6 picks "abcdef".
    ASSERT_EQ(std::fseek(file, 3, SEEK_SET), 0);
    StreamPair pair;
    EXPECT_EQ(SendFileBytes(pair.Sender(), file, 10, 6), 6);
    EXPECT_EQ(pair.Receive(6), "abcdef");
    // A range that runs past the end gives what there is, then 0.
    EXPECT_EQ(SendFileBytes(pair.Sender(), file, 16, 100), 4);
    EXPECT_EQ(pair.Receive(4), "ghij");
    // Offset 20 is the file's size, so nothing is left and 0 comes back.
    EXPECT_EQ(SendFileBytes(pair.Sender(), file, 20, 100), 0);
    EXPECT_EQ(std::ftell(file), 3);
    // A null file is refused with kErrInvalid.
    EXPECT_EQ(SendFileBytes(pair.Sender(), nullptr, 0, 1), -1);
    EXPECT_EQ(LastSocketError(), kErrInvalid);
    std::fclose(file);
}

// A peer that reads `piece` bytes each `pause` until told to stop; what it took.
class PacedReader {
public:
    // The thread waits at most 100 ms at a time, so it sees m_stop soon even when nothing arrives,
    // and it ends early on a closed peer or an error. Stop has to be called before destruction,
    // because the future's destructor waits for the thread.
    PacedReader(SocketHandle socket, size_t piece, std::chrono::milliseconds pause)
        : m_reading(std::async(std::launch::async, [this, socket, piece, pause] {
              std::string buffer(piece, '\0');
              size_t taken = 0;
              while (!m_stop.load()) {
                  if (WaitReadable(socket, 100) != 1)
                      continue;
                  const int received = ReceiveBytes(socket, buffer.data(), piece);
                  if (received <= 0)
                      break;
                  taken += static_cast<size_t>(received);
                  std::this_thread::sleep_for(pause);
              }
              return taken;
          })) {}
    size_t Stop() {
        m_stop = true;
        // Gives 0 when the thread has not finished within the watchdog.
        return m_reading.wait_for(kThreadWatchdog) == std::future_status::ready ? m_reading.get() : 0;
    }

private:
    // Declared before m_reading, so it is set up before the thread that reads it starts.
    std::atomic<bool> m_stop{false};
    std::future<size_t> m_reading;
};

// One send time-out bounds a whole buffer: a peer that takes a little now and then does not
// hold the sender longer, and a peer that keeps up gets all of it, far more than the buffers hold.
TEST(SocketStream, SendingAWholeBufferHasOneDeadline) {
    // The trickle takes about 4 KB per 20 ms, roughly 200 KB a second. With a 16 KB send buffer
    // and a 64 KB receive buffer little can be held in between, so the 1 MB would take about five
    // seconds. One deadline must end the send with kErrWouldBlock between 1 and 2 s, while a
    // reader that keeps up gets all of it.
    constexpr int kTimeoutMs = 1000;
    struct Case {
        const char* peer;
        size_t piece;
        std::chrono::milliseconds pause;
        bool allSent;
    };
    const Case cases[] = {
        {"takes 4 KB each 20 ms", 4096, std::chrono::milliseconds(20), false},
        {"keeps up", 64 * 1024, std::chrono::milliseconds(0), true},
    };
    // What the trickle carries in five time-outs: renewed at each piece, the send would end.
    const std::string buffer(1024 * 1024, 'b');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        StreamPair pair;
        ASSERT_EQ(SetSendBufferSize(pair.Sender(), 16 * 1024), 0);
        ASSERT_EQ(SetReceiveBufferSize(pair.Receiver(), 64 * 1024), 0);
        ASSERT_EQ(SetSendTimeout(pair.Sender(), kTimeoutMs), 0);
        PacedReader reader(pair.Receiver(), c.piece, c.pause);
        const auto start = std::chrono::steady_clock::now();
        const int sent = SendAllBytes(pair.Sender(), buffer.data(), buffer.size());
        // Read at once, before later calls can replace it.
        const int error = LastSocketError();
        const auto took = std::chrono::steady_clock::now() - start;
        const size_t taken = reader.Stop();
        if (c.allSent) {
            EXPECT_EQ(sent, static_cast<int>(buffer.size()));
            continue;
        }
        EXPECT_EQ(sent, -1);
        EXPECT_EQ(error, kErrWouldBlock);
        EXPECT_GT(taken, 0u) << "the peer took some bytes meanwhile";
        EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs));
        EXPECT_LT(took, std::chrono::milliseconds(2 * kTimeoutMs));
    }
}

// With an unsent limit, a sender whose peer reads nothing holds little beyond what the peer's
// buffer took, however large its own send buffer, and has room again once the peer takes what it
// holds (without the limit it would wait until the peer had read a third of the send buffer).
TEST(SocketStream, AnUnsentLimitKeepsTheBacklogSmallAndGivesRoomOnceThePeerTakesBytes) {
    // A 1 MB send buffer would let the non-blocking sender queue far more. With the 16 KB limit,
    // sends fail once the peer's 64 KB buffer and the limit are full, so what was queued stays
    // under a quarter of the send buffer.
    constexpr size_t kSendBuffer = 1024 * 1024;
    StreamPair pair;
    ASSERT_EQ(SetSendBufferSize(pair.Sender(), static_cast<int>(kSendBuffer)), 0);
    ASSERT_EQ(SetReceiveBufferSize(pair.Receiver(), 64 * 1024), 0);
    ASSERT_EQ(SetUnsentLimit(pair.Sender(), 16 * 1024), 0);
    ASSERT_EQ(SetBlocking(pair.Sender(), false), 0);
    const std::string piece(4096, 'u');
    size_t queued = 0;
    // The loop ends at the first failing send; only positive results are added to queued.
    for (int sent = 0; sent >= 0; queued += sent > 0 ? static_cast<size_t>(sent) : 0)
        sent = SendBytes(pair.Sender(), piece.data(), piece.size());
    EXPECT_EQ(LastSocketError(), kErrWouldBlock);
    EXPECT_LT(queued, kSendBuffer / 4) << "the sender held no more than the peer's buffer and the limit";
    // Reading all the peer holds empties its buffer, so the sender's backlog drains below the
    // limit and the socket becomes writable.
    const int held = BytesAvailable(pair.Receiver());
    ASSERT_GT(held, 0);
    EXPECT_EQ(pair.Receive(static_cast<size_t>(held)).size(), static_cast<size_t>(held));
    EXPECT_EQ(WaitWritable(pair.Sender(), 5000), 1) << "room once the peer took what it held";
    // A limit of 0 is refused.
    EXPECT_EQ(SetUnsentLimit(pair.Sender(), 0), -1);
}

// Answers one fixed name and counts every resolve call, so the test can tell that calls reach it
// while it is scoped.
class CountingLookup final : public HostLookup {
public:
    bool OwnHostName(char* buffer, size_t size) override {
        std::strncpy(buffer, "studio-hub", size);
        return true;
    }
    bool ResolveIPv4(const char* name, uint32_t* address) override {
        ++m_lookups;
        if (std::strcmp(name, "studio-hub") != 0)
            return false;
        *address = 0x0A000005;
        return true;
    }
    int m_lookups = 0;
};

// The scope installs the fake for its life; afterwards CurrentHostLookup is the same object as
// before. Both resolves, the hit and the miss, reach the fake, which gives two lookups.
TEST(SocketHostLookup, ScopedLookupReplacesTheSystemOneForItsLife) {
    HostLookup* system = &CurrentHostLookup();
    CountingLookup fake;
    {
        ScopedHostLookup scope(fake);
        uint32_t address = 0;
        EXPECT_TRUE(CurrentHostLookup().ResolveIPv4("studio-hub", &address));
        EXPECT_EQ(address, 0x0A000005u);
        EXPECT_FALSE(CurrentHostLookup().ResolveIPv4("elsewhere", &address));
        EXPECT_EQ(fake.m_lookups, 2);
    }
    EXPECT_EQ(&CurrentHostLookup(), system);
}

}  // namespace
}  // namespace platform
