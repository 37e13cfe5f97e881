// POSIX sockets behind the hub's socket classes: IPv4 stream and datagram
// sockets with the Windows Sockets 1.1 behaviour that the classes above rely
// on, written from what they expect.
//
// What this layer guarantees:
// - SIGPIPE is ignored and every send uses MSG_NOSIGNAL, so a peer that went
//   away gives an error result, never a signal.
// - Calls interrupted by a signal (EINTR) are retried; a wait keeps its
//   deadline across retries.
// - Waits use poll, so any descriptor number works.
// - ShutdownSocket wakes a thread blocked in WaitReadable or AcceptSocket on
//   the same socket; closing alone does not on Linux.
// - A datagram larger than the receive buffer is refused (MSG_TRUNC is
//   detected): ReceiveDatagram fails with kErrMessageSize and the datagram is
//   gone, as Windows refuses it. Nothing is ever silently truncated.
// - Failures return -1 (or kInvalidSocket) and leave a Windows Sockets error
//   number for LastSocketError on the calling thread.
//
// Threading: every function may be called from any thread. One socket may be
// read by one thread while another writes it or shuts it down; closing a
// socket that another thread still uses is the caller's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/SocketByteOrder.h"

namespace platform {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// A wait time that never ends.
inline constexpr int kWaitForever = -1;

// The Windows Sockets error numbers that callers and logs see.
inline constexpr int kErrInterrupted = 10004;
inline constexpr int kErrBadHandle = 10009;
inline constexpr int kErrAccess = 10013;
inline constexpr int kErrFault = 10014;
inline constexpr int kErrInvalid = 10022;
inline constexpr int kErrTooManyOpen = 10024;
inline constexpr int kErrWouldBlock = 10035;
inline constexpr int kErrInProgress = 10036;
inline constexpr int kErrAlready = 10037;
inline constexpr int kErrNotSocket = 10038;
inline constexpr int kErrMessageSize = 10040;
inline constexpr int kErrNoProtocolOption = 10042;
inline constexpr int kErrNotSupported = 10045;
inline constexpr int kErrAddressFamily = 10047;
inline constexpr int kErrAddressInUse = 10048;
inline constexpr int kErrAddressNotAvailable = 10049;
inline constexpr int kErrNetworkDown = 10050;
inline constexpr int kErrNetworkUnreachable = 10051;
inline constexpr int kErrConnectionAborted = 10053;
inline constexpr int kErrConnectionReset = 10054;
inline constexpr int kErrNoBuffers = 10055;
inline constexpr int kErrNotConnected = 10057;
inline constexpr int kErrShutDown = 10058;
inline constexpr int kErrTimedOut = 10060;
inline constexpr int kErrConnectionRefused = 10061;
inline constexpr int kErrHostUnreachable = 10065;
inline constexpr int kErrVersionNotSupported = 10092;
inline constexpr int kErrNotStarted = 10093;
inline constexpr int kErrHostNotFound = 11001;

inline constexpr uint16_t kAddressFamilyInet = 2;

// An IPv4 socket address in the 16-byte layout the socket calls take: family,
// then port and address in network order, then eight zero bytes.
struct SockAddrIn {
    uint16_t family = kAddressFamilyInet;
    uint16_t port = 0;
    uint32_t address = 0;
    uint8_t zero[8] = {};
};
static_assert(sizeof(SockAddrIn) == 16);

// The socket address of an IPv4 address and port given in host order.
[[nodiscard]] constexpr SockAddrIn MakeSockAddrIn(uint32_t address, uint16_t port) {
    SockAddrIn result;
    result.address = HostToNet32(address);
    result.port = HostToNet16(port);
    return result;
}

// The room the dotted text of an IPv4 address needs: "255.255.255.255" and its NUL.
inline constexpr size_t kDottedAddressSize = 16;
// Writes "h1.h2.h3.h4", the dotted text of an IPv4 address given in host order (most significant
// octet first, each without leading zeros), with its NUL into kDottedAddressSize bytes.
void FormatDottedAddress(uint32_t address, char* buffer);
// The same text as a string.
[[nodiscard]] std::string DottedAddress(uint32_t address);

enum class SocketKind { Stream, Datagram };
enum class ShutdownDirection { Receive, Send, Both };

// Multicast options at the IP level, numbered as Windows Sockets 1.1 numbers
// them; the layer maps them onto the Linux options.
enum class MulticastOption { Interface = 2, TimeToLive = 3, JoinGroup = 5, LeaveGroup = 6 };

// Starts the socket library for one user; version 0x0101 is 1.1. Every
// successful start must be ended by one SocketsCleanup. 0 or an error number.
[[nodiscard]] int SocketsStartup(uint16_t version);
// Ends one start. 0, or -1 (kErrNotStarted) when nothing was started.
int SocketsCleanup();
// The number of starts not yet ended.
[[nodiscard]] int SocketsStartupCount();

// The error number of the calling thread's last failed socket call.
[[nodiscard]] int LastSocketError();
// What an error number means, in words ("Address already in use").
[[nodiscard]] const char* SocketErrorText(int code);

// A new IPv4 socket (close-on-exec, blocking), or kInvalidSocket.
[[nodiscard]] SocketHandle OpenSocket(SocketKind kind);
int CloseSocket(SocketHandle socket);
int ShutdownSocket(SocketHandle socket, ShutdownDirection direction);

[[nodiscard]] int BindSocket(SocketHandle socket, const SockAddrIn& address);
// Connects, also when a signal interrupts the attempt. 0 or -1.
[[nodiscard]] int ConnectSocket(SocketHandle socket, const SockAddrIn& address);
// Connects within the given time (a blocking socket stays blocking): 0, or
// -1 with kErrTimedOut when the peer neither accepts nor refuses in time.
[[nodiscard]] int ConnectSocketWithin(SocketHandle socket, const SockAddrIn& address, int milliseconds);
[[nodiscard]] int ListenSocket(SocketHandle socket, int backlog);
// The accepted connection, or kInvalidSocket; peer may be null.
[[nodiscard]] SocketHandle AcceptSocket(SocketHandle socket, SockAddrIn* peer);

// One send or receive call on a stream socket: the byte count, 0 when the
// peer closed (receive only), or -1. Counts above INT_MAX are cut to INT_MAX.
[[nodiscard]] int SendBytes(SocketHandle socket, const void* bytes, size_t length);
[[nodiscard]] int ReceiveBytes(SocketHandle socket, void* buffer, size_t length);
// Sends the whole buffer on a stream socket with the socket's send time-out
// (SetSendTimeout) as one deadline for all of it, however the peer lets the
// bytes through: a peer that takes a few now and then holds the sender one
// time-out, not one per few bytes. length (cut to INT_MAX), or -1: an error,
// or kErrWouldBlock when the deadline passed (some bytes may have gone) or a
// non-blocking socket had no room. A time-out of 0 waits without end.
[[nodiscard]] int SendAllBytes(SocketHandle socket, const void* bytes, size_t length);
// The same with the time-out given (milliseconds, 0 waits without end, below 0 refused) in
// place of the socket's, for a sender that keeps its own.
[[nodiscard]] int SendAllBytesWithin(SocketHandle socket, const void* bytes, size_t length, int timeoutMs);
// One send on a stream socket of up to length bytes of an open file from
// offset on, passed from the file to the socket inside the system, never
// through the caller; the file's own position is left as it was, so threads
// may send from one file at once. The byte count, 0 when the file ends at
// offset, or -1; a send time-out that runs out after some bytes went gives
// their count, one that runs out before any went gives -1. Counts above
// INT_MAX are cut to INT_MAX.
[[nodiscard]] int SendFileBytes(SocketHandle socket, std::FILE* file, uint64_t offset, size_t length);

// One datagram: the bytes sent, or -1.
[[nodiscard]] int SendDatagram(SocketHandle socket, const SockAddrIn& to, const void* bytes, size_t length);
// One datagram into the buffer: its length, or -1. A datagram longer than the
// buffer fails with kErrMessageSize (its source is still stored in from); a
// datagram socket that was shut down fails with kErrShutDown. from may be null.
[[nodiscard]] int ReceiveDatagram(SocketHandle socket, SockAddrIn* from, void* buffer, size_t length);
// As ReceiveDatagram, but only a datagram that waits already: without one it fails at once with
// kErrWouldBlock, also on a blocking socket.
[[nodiscard]] int ReceiveWaitingDatagram(SocketHandle socket, SockAddrIn* from, void* buffer, size_t length);

// One datagram of a batch (ReceiveDatagrams, SendDatagrams): its peer (the source received, or
// the destination to send to), its bytes and their room, and its length (-1 when it was longer
// than the room: refused whole, its source still stored).
struct BatchDatagram {
    SockAddrIn peer;
    void* bytes = nullptr;
    size_t room = 0;
    int length = 0;
    // On receipt: how long the datagram waited between its arrival and its reading, by the
    // system's wall clock; 0 when the socket does not stamp what it receives (SetArrivalStamps).
    uint32_t waitedMs = 0;
};
// The most datagrams one batch call takes; a larger count is cut to it.
inline constexpr size_t kMaxBatchDatagrams = 64;
// Up to count datagrams in one call: waits for the first as ReceiveDatagram does (within the
// socket's receive time-out), then takes those that wait already. The number received, or -1
// as ReceiveDatagram fails.
[[nodiscard]] int ReceiveDatagrams(SocketHandle socket, BatchDatagram* datagrams, size_t count);
// Sends count datagrams (bytes and length of each, to its peer) in one call: the number sent, the
// first ones, or -1 when the first could not be.
[[nodiscard]] int SendDatagrams(SocketHandle socket, const BatchDatagram* datagrams, size_t count);

// Stamps every datagram the socket receives from now on with the time the system took it in,
// before any reader woke: 0 or -1.
[[nodiscard]] int SetArrivalStamps(SocketHandle socket, bool on);
// As ReceiveDatagram, and the time the datagram arrived (nanoseconds of the system's wall clock)
// in *arrivedNs: 0 when the socket does not stamp what it receives.
[[nodiscard]] int ReceiveStampedDatagram(SocketHandle socket, SockAddrIn* from, void* buffer, size_t length,
                                         int64_t* arrivedNs);

// Waits until the socket can be read (or accepted, or was shut down) or
// written: 1 ready, 0 time-out, -1 error. milliseconds < 0 waits without end.
[[nodiscard]] int WaitReadable(SocketHandle socket, int milliseconds);
[[nodiscard]] int WaitWritable(SocketHandle socket, int milliseconds);
// Waits until any of count sockets can be read: the number ready (ready[i]
// tells which), 0 on time-out, -1 on error.
[[nodiscard]] int WaitAnyReadable(const SocketHandle* sockets, bool* ready, size_t count, int milliseconds);

// Whether the connection has ended for what its peer sends: the peer closed it or shut its sending
// side, it was reset or failed, or it was shut down here. What the peer sent before stays readable.
// Does not wait.
[[nodiscard]] bool HasHungUp(SocketHandle socket);

// Bytes that a receive would return at once, or -1.
[[nodiscard]] int BytesAvailable(SocketHandle socket);
[[nodiscard]] int SetBlocking(SocketHandle socket, bool blocking);

// Socket options. Getters return the value or -1; setters 0 or -1.
[[nodiscard]] int GetReceiveBufferSize(SocketHandle socket);
[[nodiscard]] int GetSendBufferSize(SocketHandle socket);
[[nodiscard]] int SetReceiveBufferSize(SocketHandle socket, int size);
[[nodiscard]] int SetSendBufferSize(SocketHandle socket, int size);
[[nodiscard]] int SetReuseAddress(SocketHandle socket, bool on);
[[nodiscard]] int SetBroadcast(SocketHandle socket, bool on);
[[nodiscard]] int SetLinger(SocketHandle socket, bool on, int seconds);
// Sends each small write of a stream at once instead of gathering it with the next.
[[nodiscard]] int SetNoDelay(SocketHandle socket, bool on);
// Lets a stream socket hold at most about this many bytes that it has not sent yet, whatever its
// send buffer: a send beyond them waits for room, which comes as soon as the peer takes bytes,
// not once it has read a share of a large buffer.
[[nodiscard]] int SetUnsentLimit(SocketHandle socket, int bytes);
// A blocking send that sends nothing for this long fails with
// kErrWouldBlock (a send that moved some bytes returns their count);
// 0 waits without end.
[[nodiscard]] int SetSendTimeout(SocketHandle socket, int milliseconds);
// A blocking receive that receives nothing for this long fails with kErrWouldBlock; 0 waits
// without end.
[[nodiscard]] int SetReceiveTimeout(SocketHandle socket, int milliseconds);
// value: for Interface the interface address, for TimeToLive the hop count
// (0 to 255); for the group options the group address, joined or left on the
// interface given by second. Addresses in host order.
[[nodiscard]] int SetMulticastOption(SocketHandle socket, MulticastOption option, uint32_t value, uint32_t second = 0);

// The local address a socket is bound to, or -1.
[[nodiscard]] int GetLocalAddress(SocketHandle socket, SockAddrIn* address);

// Host names. The lookup is replaceable so that tests never ask a resolver
// on the network and can see whether a lookup happened.
class HostLookup {
public:
    virtual ~HostLookup() = default;
    // This machine's name, NUL-terminated within size bytes. False on failure.
    [[nodiscard]] virtual bool OwnHostName(char* buffer, size_t size) = 0;
    // The first IPv4 address of the name, in host order. False when unknown.
    [[nodiscard]] virtual bool ResolveIPv4(const char* name, uint32_t* address) = 0;
};

// The lookup in use: the system's (gethostname, getaddrinfo) unless a
// ScopedHostLookup replaced it.
[[nodiscard]] HostLookup& CurrentHostLookup();

// Installs a lookup for the life of the object (tests only; not nested across
// threads).
class ScopedHostLookup {
public:
    explicit ScopedHostLookup(HostLookup& lookup);
    ~ScopedHostLookup();
    ScopedHostLookup(const ScopedHostLookup&) = delete;
    ScopedHostLookup& operator=(const ScopedHostLookup&) = delete;

private:
    HostLookup* m_pPrevious;
};

}  // namespace platform
