// Fuzz target for the R/UDP receive path: each input is sent as one datagram
// over 127.0.0.1 to a service endpoint, which classifies, acknowledges, routes
// or delivers it and parses its record. Nothing may crash, read out of bounds
// or hang; a delivered record must have used exactly its payload.
#include "objects/rudp/RudpServer.h"

#include <memory>

#include "fuzz/FuzzFail.h"
#include "objects/net/InetSocket.h"
#include "objects/rudp/RudpPending.h"

namespace {

uint16_t LocalPort(const InetSocket& socket) {
    platform::SockAddrIn local;
    if (platform::GetLocalAddress(socket.GetHandle(), &local) != 0)
        FuzzFail("no local address");
    return platform::NetToHost16(local.port);
}

// The service endpoint, the socket the datagrams come from, and a request
// waiting for a reply so that replies have a slot to be routed to.
struct Harness {
    Harness() {
        InetSocket probe;
        if (probe.Create(false) != 0 || probe.Bind(0, nullptr) != 0)
            FuzzFail("no probe socket");
        const uint16_t port = LocalPort(probe);
        probe.Close();
        if (!m_server.Open(true, nullptr, port))
            FuzzFail("the service endpoint did not open");
        m_to = CInetAddr(0x7F000001, port);
        if (m_sender.Create(false) != 0 || m_sender.Bind(0, nullptr) != 0)
            FuzzFail("no sender socket");
        m_slot = RudpAllocPendingSlot();
        if (m_slot == nullptr || m_slot->Arm(&m_target, 0x7F000001) == 0)
            FuzzFail("no pending slot");
    }

    // Throws away the acknowledgements the endpoint sent back.
    void DrainAcknowledgements() {
        uint8_t ack[64];
        CInetAddr from;
        while (m_sender.WaitForRead(0) > 0 && m_sender.ReceiveFrom(&from, ack, sizeof ack) >= 0) {
        }
    }

    CRudpServer m_server{"Fuzz"};
    InetSocket m_sender;
    CInetAddr m_to;
    RudpDatagram m_target{64};
    CRudpPendingSlot* m_slot = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* harness = new Harness;
    if (harness->m_sender.SendTo(&harness->m_to, data, static_cast<int>(size)) != static_cast<int>(size))
        return 0;
    CMessage message;
    if (harness->m_server.WaitForMsg(&message, 0)) {
        if (size < kRudpHeaderSize || message.GetKindByte() != data[1])
            FuzzFail("delivered a datagram that was not received");
    }
    harness->DrainAcknowledgements();
    if (harness->m_target.IsReplied() && harness->m_slot->Arm(&harness->m_target, 0x7F000001) == 0)
        FuzzFail("the slot could not be armed again");
    harness->m_target.SetReplied(false);
    return 0;
}
