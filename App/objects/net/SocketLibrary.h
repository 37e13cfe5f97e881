// Uses of the socket library by the socket and address classes: each use
// starts the library (version 1.1) as its class's counting rule says.
//
// Threading: uses may be taken and dropped on any thread; the counts are
// atomic, and one lock orders the first and last uses of a side.
#pragma once

// Who takes a use, which fixes when the library is started and ended:
// - AddressObject: every object starts the library and ends it when destroyed;
// - DatagramSide: the first live datagram socket starts it, the last ends it;
// - TcpSide: the first live TCP address or socket starts it, the last ends it.
enum class SocketLibraryUser { AddressObject, DatagramSide, TcpSide };

// One use of the socket library for the life of the object. A failed start
// leaves the counts unchanged and is not ended.
class CSocketLibraryUse {
public:
    explicit CSocketLibraryUse(SocketLibraryUser user);
    CSocketLibraryUse(const CSocketLibraryUse& other);
    CSocketLibraryUse& operator=(const CSocketLibraryUse&) { return *this; }
    ~CSocketLibraryUse();

    [[nodiscard]] bool IsStarted() const { return m_bStarted; }

private:
    void Take();

    SocketLibraryUser m_user;
    bool m_bStarted = false;
};

// The live uses of a side (DatagramSide or TcpSide); for AddressObject the
// number of live address objects that started the library.
[[nodiscard]] int SocketLibraryUseCount(SocketLibraryUser user);
