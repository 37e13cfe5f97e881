// CPeerHub: the echo studio, the peer's registration and the requests to it.
#include "PeerHub.h"

#include "foundation/Message.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/NetObj.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/services/Service.h"
#include "objects/services/ServicePortMap.h"

#include <atomic>

namespace {

// The port map is built from this port, this interval and 0 in the constructor; both are the same
// for every objectpeer.
constexpr uint16_t kAdvertisePort = 8100;
constexpr uint32_t kAdvertiseIntervalMs = 4300;
// Each objectpeer registers its own echo studio at this index, and the proxy names the peer's
// studio by the peer's host id and this same index.
constexpr int32_t kEchoIndex = 1;
const uint32_t kArgumentTag = MakeTag("ARG_");
const uint32_t kResultTag = MakeTag("RES_");

// A studio that answers every request with "RES_" = "ARG_" + 1.
class CEchoStudio : public CNetObj {
public:
    CEchoStudio() : CNetObj(OT_STUDIO) {}

    // The count rises before the reply is sent, and the outcome of SendResult is ignored, so a
    // request counts as served even when its reply fails. Copying the request's reply header sends
    // the answer back to the asker; "ARG_" 5 is answered with "RES_" 6.
    void Dispatch(CMessage& request) override {
        ++m_nServed;
        CMessage reply(16, 16);
        reply.CopyReplyHeader(&request);
        reply.SetInt(kResultTag, request.GetInt(kArgumentTag) + 1);
        static_cast<void>(SendResult(reply));
    }

    int GetServedCount() const { return m_nServed.load(); }

private:
    std::atomic<int> m_nServed{0};
};

// The peer's echo studio as this hub reaches it.
class CEchoStudioProxy : public CNetObj {
public:
    // Requests to the peer go out through this object's body in Run; anything dispatched to it
    // here is ignored.
    CEchoStudioProxy() : CNetObj(OT_STUDIO) {}
    void Dispatch(CMessage&) override {}
};

// The handle is built from body before body's own Release is called, so the body is left held
// through the returned handle.
template <class Body>
HNetObj Adopt(Body* body) {
    HNetObj handle(body);
    body->Release();
    return handle;
}

}  // namespace

// The directory learns the peer's name and address before the proxy is registered under the peer's
// id. StartServices comes last, after both objects are in the directory.
CPeerHub::CPeerHub(const PeerOptions& options) : m_nServicePort(options.servicePort) {
    SetHostIdOfThisHub(options.hostId);
    m_pPorts = std::make_unique<CServicePortMap>(kAdvertisePort, kAdvertiseIntervalMs, 0);
    m_pPorts->GetService(OT_STUDIO, nullptr, options.servicePort);
    m_echo = Adopt(new CEchoStudio);
    m_peerEcho = Adopt(new CEchoStudioProxy);
    m_peerEcho.SetHostId(options.peerId);
    m_peerEcho.SetIndex(kEchoIndex);
    {
        CObjDirWriteLock directory;
        m_echo.SetIndex(kEchoIndex);
        static_cast<void>(directory->RegisterObj(m_echo, 0));
        directory->SetHostName(options.peerId, "peer");
        directory->SetAddress(options.peerId, OT_STUDIO, options.peerAddress, options.peerPort);
        static_cast<void>(directory->RegisterObj(m_peerEcho, options.peerId));
    }
    m_pPorts->StartServices();
}

CPeerHub::~CPeerHub() {
    m_peerEcho.Release();
    m_echo.Release();
    m_pPorts.reset();
}

bool CPeerHub::IsServing() const { return m_pPorts->FindService(m_nServicePort)->IsListening(); }

// Arguments carry on across calls: a first Run(2) sends 1 and 2, and a later Run(1) sends 3. A
// request counts only if SendRequest succeeds and the reply's "RES_" equals its argument plus one.
int CPeerHub::Run(int count) {
    int succeeded = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t argument = m_nNextArgument++;
        CMessage request(16, 16);
        request.SetInt(kArgumentTag, argument);
        CMessage reply(16, 16);
        if (m_peerEcho.GetBody()->SendRequest(request, &reply) && reply.GetInt(kResultTag) == argument + 1)
            ++succeeded;
    }
    return succeeded;
}

bool CPeerHub::IsPeerMostlyDead() const {
    CObjDirReadLock directory;
    return directory->IsHostMostlyDead(m_peerEcho.GetHost());
}

// The cast holds because the constructor put a CEchoStudio into m_echo.
int CPeerHub::GetServedCount() const { return static_cast<const CEchoStudio*>(m_echo.GetBody())->GetServedCount(); }

uint32_t CPeerHub::GetRefusedCount() const { return m_pPorts->FindService(m_nServicePort)->GetRefusedCount(); }
