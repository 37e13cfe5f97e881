// CTestDeviceLink: the test devices' datagrams to 127.0.0.1.
#include "directors/TestDeviceLink.h"

#include "RegistryAccess/NetRegCommon.h"
#include "RegistryAccess/RegKey.h"
#include "foundation/TaggedRecord.h"

namespace {

// This is the only destination the link sends to.
constexpr uint32_t kLoopback = 0x7F000001;

}  // namespace

uint16_t ReadTestDevicePort(CRegKey& root) {
    const uint32_t port = root.GetDword(kDirectorsSubkey, kTestDevicePortValue, kDefaultTestDevicePort);
    // A value that cannot be a port falls back to the default instead of being cut by the cast:
    // 70000 gives 9110, not 4464.
    return port == 0 || port > 65535 ? kDefaultTestDevicePort : static_cast<uint16_t>(port);
}

// Whether startup succeeded is recorded, so that the destructor cleans up only when it started.
CTestDeviceLink::CTestDeviceLink() : m_bStarted(platform::SocketsStartup(0x0101) == 0) {}

CTestDeviceLink::~CTestDeviceLink() {
    // The socket is closed before the socket library is cleaned up.
    Close();
    if (m_bStarted)
        platform::SocketsCleanup();
}

CTestDeviceLink& CTestDeviceLink::ProcessLink() {
    // The static initialiser runs once, at the first call. Later calls return the same link, which
    // lives on for the process.
    static CTestDeviceLink* link = [] {
        auto* made = new CTestDeviceLink();
        CRegKey root;
        // Without the hub's settings key, the default port is used.
        const uint16_t port = root.Open(kHubSettingsKey, false, false) ? ReadTestDevicePort(root)
                                                                       : kDefaultTestDevicePort;
        // A failed Open is ignored here; the socket then stays invalid, and every SendRecord
        // returns -1.
        static_cast<void>(made->Open(port));
        return made;
    }();
    return *link;
}

bool CTestDeviceLink::Open(uint16_t port) {
    CCritSectLock lock(&m_lock);
    // Reopening closes the old socket first, so each link holds at most one socket.
    if (m_socket != platform::kInvalidSocket)
        platform::CloseSocket(m_socket);
    m_socket = platform::OpenSocket(platform::SocketKind::Datagram);
    m_destination = platform::MakeSockAddrIn(kLoopback, port);
    return m_socket != platform::kInvalidSocket;
}

void CTestDeviceLink::Close() {
    CCritSectLock lock(&m_lock);
    if (m_socket != platform::kInvalidSocket)
        platform::CloseSocket(m_socket);
    m_socket = platform::kInvalidSocket;
}

int CTestDeviceLink::SendRecord(const CTaggedRecord& record) {
    CCritSectLock lock(&m_lock);
    if (m_socket == platform::kInvalidSocket)
        return -1;
    // The shared buffer is resized and zeroed to the record's wire size on each send, which is why
    // this happens under the lock.
    m_buffer.assign(record.GetWireSize(), 0);
    const size_t length = record.Serialize(m_buffer.data(), m_buffer.size());
    // A zero length from Serialize is reported as -1, the same as a closed link.
    if (length == 0)
        return -1;
    return platform::SendDatagram(m_socket, m_destination, m_buffer.data(), length);
}
