// POSIX sockets behind the hub's socket classes.
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Writes one octet as 1 to 3 decimal digits without leading zeros and returns the position after
// the last digit.
char* FormatOctet(uint8_t octet, char* buffer) {
    // Digits start from the highest one present, so 7 gives "7", 42 gives "42" and 205 gives
    // "205". At most three characters are written.
    if (octet >= 100)
        *buffer++ = static_cast<char>('0' + octet / 100);
    if (octet >= 10)
        *buffer++ = static_cast<char>('0' + octet / 10 % 10);
    *buffer++ = static_cast<char>('0' + octet % 10);
    return buffer;
}

}  // namespace

void FormatDottedAddress(uint32_t address, char* buffer) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        buffer = FormatOctet(static_cast<uint8_t>(address >> shift), buffer);
        if (shift > 0)
            *buffer++ = '.';
    }
    *buffer = '\0';
}

std::string DottedAddress(uint32_t address) {
    char text[kDottedAddressSize];
    FormatDottedAddress(address, text);
    return text;
}

namespace {

// Each thread keeps its own last failure code, which LastSocketError reads. Successful calls leave
// it unchanged, so it only means something right after a call returned -1 or kInvalidSocket.
thread_local int t_lastError = 0;

// Every address object starts and ends the library, so the count is kept without a lock.
std::atomic<int> g_startupCount{0};

// The socket error code of each errno value the sockets report; any other is kErrInvalid.
struct ErrnoCode {
    int error;
    int code;
};
// Order matters where several errno values share a code. SocketErrorText takes the first entry
// with a code, so kErrAccess reads as EACCES, kErrTooManyOpen as EMFILE, kErrConnectionReset as
// ECONNRESET and kErrNoBuffers as ENOBUFS.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, kErrInterrupted},
    {EBADF, kErrBadHandle},
    {EACCES, kErrAccess},
    {EPERM, kErrAccess},
    {EFAULT, kErrFault},
    {EINVAL, kErrInvalid},
    {EMFILE, kErrTooManyOpen},
    {ENFILE, kErrTooManyOpen},
    {EAGAIN, kErrWouldBlock},
    {EINPROGRESS, kErrInProgress},
    {EALREADY, kErrAlready},
    {ENOTSOCK, kErrNotSocket},
    {EMSGSIZE, kErrMessageSize},
    {ENOPROTOOPT, kErrNoProtocolOption},
    {EOPNOTSUPP, kErrNotSupported},
    {EAFNOSUPPORT, kErrAddressFamily},
    {EADDRINUSE, kErrAddressInUse},
    {EADDRNOTAVAIL, kErrAddressNotAvailable},
    {ENETDOWN, kErrNetworkDown},
    {ENETUNREACH, kErrNetworkUnreachable},
    {ECONNABORTED, kErrConnectionAborted},
    {ECONNRESET, kErrConnectionReset},
    {EPIPE, kErrConnectionReset},
    {ENOBUFS, kErrNoBuffers},
    {ENOMEM, kErrNoBuffers},
    {ENOTCONN, kErrNotConnected},
    {ESHUTDOWN, kErrShutDown},
    {ETIMEDOUT, kErrTimedOut},
    {ECONNREFUSED, kErrConnectionRefused},
    {EHOSTUNREACH, kErrHostUnreachable},
};

// This is a linear search of the table. An errno that is not listed, such as EIO, maps to
// kErrInvalid.
int WindowsErrorFromErrno(int error) {
    for (const ErrnoCode& entry : kErrnoCodes) {
        if (entry.error == error)
            return entry.code;
    }
    return kErrInvalid;
}

// Records the code for this thread and returns -1, so a failing path can return Fail(...) in one
// expression.
int Fail(int windowsError) {
    t_lastError = windowsError;
    return -1;
}

int FailFromErrno() { return Fail(WindowsErrorFromErrno(errno)); }

// SIGPIPE is ignored for the whole process, once however many threads call. A write to a
// connection the peer has closed then fails with EPIPE instead of ending the program. sendfile
// takes no MSG_NOSIGNAL flag and depends on this.
void IgnoreSigPipeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Port and address are copied without byte swapping. SockAddrIn holds both in network order
// already, and FromSystem keeps them that way.
sockaddr_in ToSystem(const SockAddrIn& address) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = address.port;
    result.sin_addr.s_addr = address.address;
    return result;
}

SockAddrIn FromSystem(const sockaddr_in& address) {
    SockAddrIn result;
    result.family = kAddressFamilyInet;
    result.port = address.sin_port;
    result.address = address.sin_addr.s_addr;
    return result;
}

// Counts beyond int are capped, so 3,000,000,000 bytes reads as 2,147,483,647. Callers see the
// capped value as the amount done.
int CutToInt(ssize_t count) { return count > INT_MAX ? INT_MAX : static_cast<int>(count); }

int SetIntOption(SocketHandle socket, int level, int name, int value) {
    if (setsockopt(socket, level, name, &value, sizeof value) != 0)
        return FailFromErrno();
    return 0;
}

// Returns the option's value, or -1 with the last error set.
int GetIntOption(SocketHandle socket, int level, int name) {
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(socket, level, name, &value, &length) != 0)
        return FailFromErrno();
    return value;
}

// Polls the entries, keeping the deadline across interruptions: the number
// ready, 0 on time-out, -1 on error.
int PollEntries(pollfd* entries, size_t count, int milliseconds) {
    using Clock = std::chrono::steady_clock;
    // A negative time-out means waiting without end, and only then is the deadline left unused.
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    int timeout = milliseconds < 0 ? -1 : milliseconds;
    for (;;) {
        const int result = poll(entries, count, timeout);
        if (result > 0) {
            for (size_t i = 0; i < count; ++i) {
                // A descriptor that is not open shows up in that entry's revents rather than as a
                // poll failure, so it is turned into kErrNotSocket here.
                if (entries[i].revents & POLLNVAL)
                    return Fail(kErrNotSocket);
            }
            return result;
        }
        if (result == 0)
            return 0;
        if (errno != EINTR)
            return FailFromErrno();
        if (milliseconds < 0)
            continue;
        // After an interruption the wait resumes with the time left. Asked for 500 ms and
        // interrupted after 200 ms, poll is called again with 300 ms, and with 0 once the deadline
        // has passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        timeout = left > 0 ? static_cast<int>(left) : 0;
    }
}

// Waits for events on one socket: 1 ready, 0 time-out, -1 error.
int WaitFor(SocketHandle socket, short events, int milliseconds) {
    pollfd entry{socket, events, 0};
    const int result = PollEntries(&entry, 1, milliseconds);
    return result > 0 ? 1 : result;
}

// The answer of the system: gethostname and getaddrinfo.
class SystemHostLookup final : public HostLookup {
public:
    // gethostname may leave a truncated name without a terminator, so the last byte is forced to
    // zero. A zero size is refused before anything is written.
    bool OwnHostName(char* buffer, size_t size) override {
        if (size == 0 || gethostname(buffer, size) != 0)
            return false;
        buffer[size - 1] = '\0';
        return true;
    }

    // Only IPv4 answers are asked for, so ai_addr is a sockaddr_in. The first answer is taken,
    // converted to host byte order, and then the list is freed.
    bool ResolveIPv4(const char* name, uint32_t* address) override {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* answer = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &answer) != 0 || answer == nullptr)
            return false;
        const auto* first = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
        *address = NetToHost32(first->sin_addr.s_addr);
        freeaddrinfo(answer);
        return true;
    }
};

SystemHostLookup g_systemLookup;
// This is the lookup in use, swapped by ScopedHostLookup. It is atomic so a thread resolving a
// name reads a whole pointer while another thread changes it.
std::atomic<HostLookup*> g_lookup{&g_systemLookup};

}  // namespace

// A version whose low byte is zero is refused without counting, by returning the code itself
// rather than -1. Every other version is accepted and counted.
int SocketsStartup(uint16_t version) {
    if ((version & 0xFF) == 0)
        return kErrVersionNotSupported;
    IgnoreSigPipeOnce();
    g_startupCount.fetch_add(1);
    return 0;
}

// The count is lowered by compare-and-swap so it never goes below zero. At 0 the call fails with
// kErrNotStarted. A lost race reloads count and checks again.
int SocketsCleanup() {
    int count = g_startupCount.load();
    do {
        if (count == 0)
            return Fail(kErrNotStarted);
    } while (!g_startupCount.compare_exchange_weak(count, count - 1));
    return 0;
}

int SocketsStartupCount() { return g_startupCount.load(); }

int LastSocketError() { return t_lastError; }

// Codes in the table read as the system's text for their first errno. kErrNotStarted has its own
// text, and anything else, such as kErrVersionNotSupported, reads as unknown.
const char* SocketErrorText(int code) {
    for (const ErrnoCode& entry : kErrnoCodes) {
        if (entry.code == code)
            return std::strerror(entry.error);
    }
    return code == kErrNotStarted ? "Sockets not started" : "Unknown socket error";
}

// SIGPIPE is ignored here as well, for sockets opened without SocketsStartup. SOCK_CLOEXEC keeps
// the socket out of programs started through exec, such as those of OpenWithProgram.
SocketHandle OpenSocket(SocketKind kind) {
    IgnoreSigPipeOnce();
    const int type = kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM;
    const SocketHandle socket = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        FailFromErrno();
        return kInvalidSocket;
    }
    return socket;
}

// EINTR is taken as success and close is not retried, since a retry could close a descriptor
// number that was already reused.
int CloseSocket(SocketHandle socket) {
    if (::close(socket) != 0 && errno != EINTR)
        return FailFromErrno();
    return 0;
}

int ShutdownSocket(SocketHandle socket, ShutdownDirection direction) {
    // Starts as SHUT_RDWR, so a direction outside the enum shuts down both ways.
    int how = SHUT_RDWR;
    switch (direction) {
    case ShutdownDirection::Receive:
        how = SHUT_RD;
        break;
    case ShutdownDirection::Send:
        how = SHUT_WR;
        break;
    case ShutdownDirection::Both:
        how = SHUT_RDWR;
        break;
    }
    // An unconnected datagram socket answers ENOTCONN but is shut down all the
    // same, and its waiting readers are woken.
    if (::shutdown(socket, how) != 0 && errno != ENOTCONN)
        return FailFromErrno();
    return 0;
}

int BindSocket(SocketHandle socket, const SockAddrIn& address) {
    const sockaddr_in system = ToSystem(address);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&system), sizeof system) != 0)
        return FailFromErrno();
    return 0;
}

// On a non-blocking socket, an attempt still in progress reports kErrWouldBlock, and the caller
// then waits for the socket to become writable.
int ConnectSocket(SocketHandle socket, const SockAddrIn& address) {
    const sockaddr_in system = ToSystem(address);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&system), sizeof system) == 0)
        return 0;
    if (errno == EINPROGRESS)
        return Fail(kErrWouldBlock);
    if (errno != EINTR)
        return FailFromErrno();
    // The attempt goes on in the background after an interruption; wait for
    // its end and take its outcome.
    if (WaitFor(socket, POLLOUT, kWaitForever) < 0)
        return -1;
    // SO_ERROR holds the outcome of the background attempt: 0 when connected, otherwise the errno
    // it failed with, which is translated below.
    const int error = GetIntOption(socket, SOL_SOCKET, SO_ERROR);
    if (error < 0)
        return -1;
    if (error != 0)
        return Fail(WindowsErrorFromErrno(error));
    return 0;
}

// The socket is made non-blocking just for this attempt, and its earlier flags are put back on
// every path, so a blocking socket stays blocking. A negative time-out waits without end, and 0
// checks only once.
int ConnectSocketWithin(SocketHandle socket, const SockAddrIn& address, int milliseconds) {
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return FailFromErrno();
    const sockaddr_in system = ToSystem(address);
    int result = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&system), sizeof system) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            result = FailFromErrno();
        } else {
            const int ready = WaitFor(socket, POLLOUT, milliseconds);
            // SO_ERROR is read only when the socket became writable. Otherwise error stays -1 and
            // is not consulted.
            const int error = ready > 0 ? GetIntOption(socket, SOL_SOCKET, SO_ERROR) : -1;
            if (ready == 0)
                result = Fail(kErrTimedOut);
            else if (ready < 0 || error < 0)
                result = -1;
            else if (error != 0)
                result = Fail(static_cast<int>(WindowsErrorFromErrno(error)));
        }
    }
    // A failure to restore the flags is reported only if the connection succeeded, so an earlier
    // connect error keeps its own code.
    if (fcntl(socket, F_SETFL, flags) != 0 && result == 0)
        return FailFromErrno();
    return result;
}

int ListenSocket(SocketHandle socket, int backlog) {
    if (::listen(socket, backlog) != 0)
        return FailFromErrno();
    return 0;
}

// Interrupted waits are resumed. The accepted socket gets SOCK_CLOEXEC like OpenSocket's, and peer
// may be null when the address is not wanted.
SocketHandle AcceptSocket(SocketHandle socket, SockAddrIn* peer) {
    for (;;) {
        sockaddr_in system{};
        socklen_t length = sizeof system;
        const SocketHandle accepted = ::accept4(socket, reinterpret_cast<sockaddr*>(&system), &length, SOCK_CLOEXEC);
        if (accepted >= 0) {
            if (peer != nullptr)
                *peer = FromSystem(system);
            return accepted;
        }
        if (errno != EINTR) {
            FailFromErrno();
            return kInvalidSocket;
        }
    }
}

// Makes a single send, so the count returned may be less than length. SendAllBytes loops until
// everything is out.
int SendBytes(SocketHandle socket, const void* bytes, size_t length) {
    for (;;) {
        const ssize_t sent = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (sent >= 0)
            return CutToInt(sent);
        if (errno != EINTR)
            return FailFromErrno();
    }
}

namespace {

// The send time-out of the socket in milliseconds (0: none), or -1.
int64_t SendTimeoutMs(SocketHandle socket) {
    // A SO_SNDTIMEO of {2, 500000} gives 2500. On failure, the -1 from FailFromErrno is widened to
    // int64_t.
    timeval value{};
    socklen_t size = sizeof value;
    if (getsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, &size) != 0)
        return FailFromErrno();
    return static_cast<int64_t>(value.tv_sec) * 1000 + value.tv_usec / 1000;
}

// A failed fcntl counts as blocking, so the caller goes on to wait rather than fail at once.
bool IsNonBlocking(SocketHandle socket) {
    const int flags = fcntl(socket, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Waits until the socket has room to send or the deadline passes (none when timeoutMs is 0):
// 1, or -1 with kErrWouldBlock when the deadline passed, or -1 on an error.
int WaitForRoomUntil(SocketHandle socket, int64_t timeoutMs, std::chrono::steady_clock::time_point deadline) {
    // -1 means no deadline: when timeoutMs is 0, poll waits without end.
    int wait = -1;
    if (timeoutMs > 0) {
        // Rounded up so that 0.4 ms left still waits 1 ms rather than failing with kErrWouldBlock
        // while time remains.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Fail(kErrWouldBlock);
        wait = static_cast<int>(std::min<int64_t>(left.count(), INT_MAX));
    }
    const int ready = WaitWritable(socket, wait);
    return ready == 0 ? Fail(kErrWouldBlock) : ready;
}

}  // namespace

int SendAllBytes(SocketHandle socket, const void* bytes, size_t length) {
    // The socket's own send time-out is kept, with 0 meaning no limit, as for a blocking send.
    const int64_t timeoutMs = SendTimeoutMs(socket);
    if (timeoutMs < 0)
        return -1;
    return SendAllBytesWithin(socket, bytes, length, static_cast<int>(std::min<int64_t>(timeoutMs, INT_MAX)));
}

int SendAllBytesWithin(SocketHandle socket, const void* bytes, size_t length, int timeoutMs) {
    if (timeoutMs < 0)
        return Fail(kErrInvalid);
    // One deadline covers the whole message, however many partial sends and waits it takes. A
    // length of 0 sends nothing and returns 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto* data = static_cast<const char*>(bytes);
    size_t sent = 0;
    while (sent < length) {
        // MSG_DONTWAIT keeps each send from blocking past the deadline whatever the socket's mode,
        // so the waiting is left to poll.
        const ssize_t result = ::send(socket, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result >= 0) {
            sent += static_cast<size_t>(result);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return FailFromErrno();
        // A socket the caller set non-blocking is not waited on. The call fails with
        // kErrWouldBlock, and the bytes sent before that are not reported.
        if (IsNonBlocking(socket))
            return Fail(kErrWouldBlock);
        if (WaitForRoomUntil(socket, timeoutMs, deadline) < 0)
            return -1;
    }
    return CutToInt(static_cast<ssize_t>(sent));
}

// For a stream socket, 0 is the peer's orderly end of the stream.
int ReceiveBytes(SocketHandle socket, void* buffer, size_t length) {
    for (;;) {
        const ssize_t received = ::recv(socket, buffer, length, 0);
        if (received >= 0)
            return CutToInt(received);
        if (errno != EINTR)
            return FailFromErrno();
    }
}

// sendfile gets its own copy of the offset, so the file's position does not move, and each retry
// after an interruption starts from offset again. The count may fall short of length.
int SendFileBytes(SocketHandle socket, std::FILE* file, uint64_t offset, size_t length) {
    const int descriptor = file != nullptr ? fileno(file) : -1;
    // off_t is signed, so an offset above its maximum is refused rather than turned negative.
    if (descriptor < 0 || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return Fail(kErrInvalid);
    for (;;) {
        off_t position = static_cast<off_t>(offset);
        const ssize_t sent = ::sendfile(socket, descriptor, &position, length);
        if (sent >= 0)
            return CutToInt(sent);
        if (errno != EINTR)
            return FailFromErrno();
    }
}

int SendDatagram(SocketHandle socket, const SockAddrIn& to, const void* bytes, size_t length) {
    const sockaddr_in system = ToSystem(to);
    for (;;) {
        const ssize_t sent = ::sendto(socket, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&system),
                                      sizeof system);
        if (sent >= 0)
            return CutToInt(sent);
        // Only interruptions are retried; any other error, including a full buffer on a
        // non-blocking socket, is returned.
        if (errno != EINTR)
            return FailFromErrno();
    }
}

namespace {

// The arrival stamp among a received datagram's control messages, in nanoseconds; 0 without one.
int64_t ArrivalStamp(msghdr& message) {
    // Other control messages are skipped. For example, tv_sec 2 and tv_nsec 5 give 2,000,000,005.
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr; control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(control), sizeof stamp);
        return static_cast<int64_t>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
    }
    return 0;
}

// The system's wall clock, the clock of arrival stamps, in nanoseconds.
int64_t WallClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// How long before nowNs a datagram arrived by its stamp (0 for none): 0 when the wall clock reads
// earlier. The stamp and nowNs are both the wall clock (the kernel gives no monotonic stamp), so a
// step of the wall clock moves the age of every datagram not yet read by as much.
uint32_t WaitedMs(int64_t arrivedNs, int64_t nowNs) {
    // For example, arrived at 1,000,000,000 ns and now at 1,250,000,000 ns gives 250 ms. A stamp
    // later than now gives 0, and ages beyond the uint32_t range are capped.
    if (arrivedNs == 0)
        return 0;
    return static_cast<uint32_t>(
        std::clamp<int64_t>((nowNs - arrivedNs) / 1'000'000, 0, std::numeric_limits<uint32_t>::max()));
}

// One datagram received with the flags besides MSG_TRUNC, as ReceiveDatagram tells; its arrival
// stamp in *arrivedNs when that is not null.
int ReceiveDatagramWith(SocketHandle socket, SockAddrIn* from, void* buffer, size_t length, int flags,
                        int64_t* arrivedNs) {
    for (;;) {
        sockaddr_in system{};
        iovec bytes{buffer, length};
        // Sized for one timespec message, the only one SetArrivalStamps turns on. It is attached
        // only when a stamp is wanted.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &system;
        message.msg_namelen = sizeof system;
        message.msg_iov = &bytes;
        message.msg_iovlen = 1;
        if (arrivedNs != nullptr) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
        }
        // MSG_TRUNC makes the call return the datagram's real length.
        const ssize_t received = ::recvmsg(socket, &message, MSG_TRUNC | flags);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return FailFromErrno();
        }
        // No source means no datagram: the socket was shut down for reading.
        if (message.msg_namelen == 0)
            return Fail(kErrShutDown);
        if (from != nullptr)
            *from = FromSystem(system);
        if (arrivedNs != nullptr)
            *arrivedNs = ArrivalStamp(message);
        // A datagram longer than the buffer is consumed all the same. Its first length bytes are
        // in the buffer, from is filled, and the call fails with kErrMessageSize; for example,
        // 1500 bytes into 1024 bytes of room.
        if (static_cast<size_t>(received) > length)
            return Fail(kErrMessageSize);
        return CutToInt(received);
    }
}

}  // namespace

int ReceiveDatagram(SocketHandle socket, SockAddrIn* from, void* buffer, size_t length) {
    return ReceiveDatagramWith(socket, from, buffer, length, 0, nullptr);
}

// MSG_DONTWAIT makes an empty queue fail at once, with EAGAIN mapped to kErrWouldBlock.
int ReceiveWaitingDatagram(SocketHandle socket, SockAddrIn* from, void* buffer, size_t length) {
    return ReceiveDatagramWith(socket, from, buffer, length, MSG_DONTWAIT, nullptr);
}

namespace {

// A batch as the system takes it: each datagram one message of one piece, with its address.
struct SystemBatch {
    sockaddr_in addresses[kMaxBatchDatagrams];
    iovec pieces[kMaxBatchDatagrams];
    // The messages start zeroed, so a message has no control room until RoomForStamp and no flags
    // set.
    mmsghdr messages[kMaxBatchDatagrams] = {};
    // Room for each received datagram's arrival stamp.
    alignas(cmsghdr) char controls[kMaxBatchDatagrams][CMSG_SPACE(sizeof(timespec))];

    // Message i: size bytes at bytes, to or from addresses[i].
    void Point(size_t i, void* bytes, size_t size) {
        // messages[i] points into pieces[i] and addresses[i] of this same object, so the batch
        // must not be copied or moved after Point.
        pieces[i] = iovec{bytes, size};
        messages[i].msg_hdr.msg_name = &addresses[i];
        messages[i].msg_hdr.msg_namelen = sizeof addresses[i];
        messages[i].msg_hdr.msg_iov = &pieces[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // Message i takes the datagram's arrival stamp when the socket stamps what it receives.
    void RoomForStamp(size_t i) {
        messages[i].msg_hdr.msg_control = controls[i];
        messages[i].msg_hdr.msg_controllen = sizeof controls[i];
    }
};

}  // namespace

int ReceiveDatagrams(SocketHandle socket, BatchDatagram* datagrams, size_t count) {
    // At most kMaxBatchDatagrams are taken, the size of SystemBatch's arrays. Entries of datagrams
    // beyond that are left untouched.
    count = std::min(count, kMaxBatchDatagrams);
    SystemBatch batch;
    for (size_t i = 0; i < count; ++i) {
        batch.Point(i, datagrams[i].bytes, datagrams[i].room);
        batch.RoomForStamp(i);
    }
    int received = -1;
    // MSG_WAITFORONE blocks only until the first datagram arrives, then takes whatever else is
    // already waiting, up to count.
    do
        received = ::recvmmsg(socket, batch.messages, static_cast<unsigned>(count), MSG_WAITFORONE | MSG_TRUNC,
                              nullptr);
    while (received < 0 && errno == EINTR);
    if (received < 0)
        return FailFromErrno();
    // One wall-clock reading serves the whole batch, so every waitedMs is measured to the same
    // moment. Without SetArrivalStamps, every waitedMs is 0.
    const int64_t nowNs = WallClockNs();
    // No source means no datagram: the socket was shut down for reading.
    int taken = 0;
    for (; taken < received && batch.messages[static_cast<size_t>(taken)].msg_hdr.msg_namelen != 0; ++taken) {
        const auto i = static_cast<size_t>(taken);
        mmsghdr& message = batch.messages[i];
        datagrams[i].peer = FromSystem(batch.addresses[i]);
        datagrams[i].waitedMs = WaitedMs(ArrivalStamp(message.msg_hdr), nowNs);
        // A datagram too long for its room still counts as taken, with length -1, and its bytes
        // are cut to room.
        const bool tooLong = (message.msg_hdr.msg_flags & MSG_TRUNC) != 0 || message.msg_len > datagrams[i].room;
        datagrams[i].length = tooLong ? -1 : static_cast<int>(message.msg_len);
    }
    // Zero taken means the first message had no source, that is, the socket was shut down for
    // reading.
    return taken == 0 ? Fail(kErrShutDown) : taken;
}

int SendDatagrams(SocketHandle socket, const BatchDatagram* datagrams, size_t count) {
    // Only the first kMaxBatchDatagrams are sent. The result tells how many went, which may be
    // fewer than count, and the rest needs another call.
    count = std::min(count, kMaxBatchDatagrams);
    SystemBatch batch;
    for (size_t i = 0; i < count; ++i) {
        batch.addresses[i] = ToSystem(datagrams[i].peer);
        batch.Point(i, datagrams[i].bytes, static_cast<size_t>(datagrams[i].length));
    }
    int sent = -1;
    do
        sent = ::sendmmsg(socket, batch.messages, static_cast<unsigned>(count), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent < 0 ? FailFromErrno() : sent;
}

// Turns on the SCM_TIMESTAMPNS control message that ArrivalStamp reads. Without it, stamps are 0
// and waits read as 0.
int SetArrivalStamps(SocketHandle socket, bool on) {
    return SetIntOption(socket, SOL_SOCKET, SO_TIMESTAMPNS, on ? 1 : 0);
}

// arrivedNs must not be null. It is set to 0 first, so it reads 0 when the call fails before a
// stamp is read.
int ReceiveStampedDatagram(SocketHandle socket, SockAddrIn* from, void* buffer, size_t length, int64_t* arrivedNs) {
    *arrivedNs = 0;
    return ReceiveDatagramWith(socket, from, buffer, length, 0, arrivedNs);
}

int WaitReadable(SocketHandle socket, int milliseconds) { return WaitFor(socket, POLLIN, milliseconds); }

int WaitWritable(SocketHandle socket, int milliseconds) { return WaitFor(socket, POLLOUT, milliseconds); }

// Any event counts as ready, including a hang-up or an error, so a closed socket shows as readable
// and its next read tells what happened. On time-out or error, every flag is false.
int WaitAnyReadable(const SocketHandle* sockets, bool* ready, size_t count, int milliseconds) {
    std::vector<pollfd> entries(count);
    for (size_t i = 0; i < count; ++i)
        entries[i] = pollfd{sockets[i], POLLIN, 0};
    const int result = PollEntries(entries.data(), count, milliseconds);
    for (size_t i = 0; i < count; ++i)
        ready[i] = result > 0 && entries[i].revents != 0;
    return result;
}

bool HasHungUp(SocketHandle socket) {
    // POLLRDHUP asks for the peer's shutdown of its sending side. With a zero time-out this only
    // looks, and a failed poll reads as not hung up.
    pollfd entry{socket, POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int BytesAvailable(SocketHandle socket) {
    int count = 0;
    if (::ioctl(socket, FIONREAD, &count) != 0)
        return FailFromErrno();
    return count;
}

// Only O_NONBLOCK changes; the other file flags are written back as they were.
int SetBlocking(SocketHandle socket, bool blocking) {
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0)
        return FailFromErrno();
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (::fcntl(socket, F_SETFL, wanted) != 0)
        return FailFromErrno();
    return 0;
}

// Linux doubles a buffer size when it is set, so after setting 65536 the getter reads 131072.
int GetReceiveBufferSize(SocketHandle socket) { return GetIntOption(socket, SOL_SOCKET, SO_RCVBUF); }

int GetSendBufferSize(SocketHandle socket) { return GetIntOption(socket, SOL_SOCKET, SO_SNDBUF); }

int SetReceiveBufferSize(SocketHandle socket, int size) { return SetIntOption(socket, SOL_SOCKET, SO_RCVBUF, size); }

int SetSendBufferSize(SocketHandle socket, int size) { return SetIntOption(socket, SOL_SOCKET, SO_SNDBUF, size); }

int SetReuseAddress(SocketHandle socket, bool on) { return SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }

int SetBroadcast(SocketHandle socket, bool on) { return SetIntOption(socket, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }

// When turned on with 0 seconds, close drops unsent data and resets the connection instead of
// ending it in order.
int SetLinger(SocketHandle socket, bool on, int seconds) {
    linger value{on ? 1 : 0, seconds};
    if (setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0)
        return FailFromErrno();
    return 0;
}

int SetNoDelay(SocketHandle socket, bool on) {
    const int value = on ? 1 : 0;
    if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0)
        return FailFromErrno();
    return 0;
}

// Sets TCP_NOTSENT_LOWAT, so the socket polls as writable only while fewer than bytes remain
// unsent. Zero or a negative value is refused.
int SetUnsentLimit(SocketHandle socket, int bytes) {
    if (bytes <= 0)
        return Fail(kErrInvalid);
    if (setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes) != 0)
        return FailFromErrno();
    return 0;
}

namespace {

// Sets a time-out option (SO_SNDTIMEO or SO_RCVTIMEO) of the socket: 0 or -1.
int SetTimeoutOption(SocketHandle socket, int option, int milliseconds) {
    if (milliseconds < 0)
        return Fail(kErrInvalid);
    // For example, 2500 ms gives {2 s, 500000 µs}. 0 means no time-out at all, which SendAllBytes
    // reads as waiting without end.
    timeval value{milliseconds / 1000, (milliseconds % 1000) * 1000};
    if (setsockopt(socket, SOL_SOCKET, option, &value, sizeof value) != 0)
        return FailFromErrno();
    return 0;
}

}  // namespace

int SetSendTimeout(SocketHandle socket, int milliseconds) {
    return SetTimeoutOption(socket, SO_SNDTIMEO, milliseconds);
}

int SetReceiveTimeout(SocketHandle socket, int milliseconds) {
    return SetTimeoutOption(socket, SO_RCVTIMEO, milliseconds);
}

// value and second arrive in host byte order and are turned to network order here. For joining and
// leaving, value is the group and second the interface address, where 0 lets the system choose.
int SetMulticastOption(SocketHandle socket, MulticastOption option, uint32_t value, uint32_t second) {
    switch (option) {
    case MulticastOption::Interface: {
        in_addr address{HostToNet32(value)};
        if (setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) != 0)
            return FailFromErrno();
        return 0;
    }
    case MulticastOption::TimeToLive:
        // The time-to-live travels in one byte, so only 0 to 255 is accepted.
        if (value > 255)
            return Fail(kErrInvalid);
        return SetIntOption(socket, IPPROTO_IP, IP_MULTICAST_TTL, static_cast<int>(value));
    case MulticastOption::JoinGroup:
    case MulticastOption::LeaveGroup: {
        ip_mreq request{};
        request.imr_multiaddr.s_addr = HostToNet32(value);
        request.imr_interface.s_addr = HostToNet32(second);
        const int name = option == MulticastOption::JoinGroup ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
        if (setsockopt(socket, IPPROTO_IP, name, &request, sizeof request) != 0)
            return FailFromErrno();
        return 0;
    }
    }
    // Reached only for a value outside MulticastOption.
    return Fail(kErrNoProtocolOption);
}

// After binding to port 0, this reveals the port the system chose, in network order like every
// SockAddrIn.
int GetLocalAddress(SocketHandle socket, SockAddrIn* address) {
    sockaddr_in system{};
    socklen_t length = sizeof system;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&system), &length) != 0)
        return FailFromErrno();
    *address = FromSystem(system);
    return 0;
}

HostLookup& CurrentHostLookup() { return *g_lookup.load(); }

// Installs lookup and remembers the one it displaced, which the destructor puts back. Nested
// scopes must therefore end in the reverse order of their start, or an older lookup returns too
// early.
ScopedHostLookup::ScopedHostLookup(HostLookup& lookup) : m_pPrevious(g_lookup.exchange(&lookup)) {}

ScopedHostLookup::~ScopedHostLookup() { g_lookup.store(m_pPrevious); }

}  // namespace platform
