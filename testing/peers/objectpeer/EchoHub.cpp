// CEchoHub: the echo studio and the requests to the peer's.
#include "testing/peers/objectpeer/EchoHub.h"

#include "foundation/Message.h"
#include "objects/directory/NetObj.h"
#include "objects/directory/ObjDirLock.h"

#include <atomic>

namespace {

// Both hubs give their echo studio this index, and the proxy names the peer's studio by the peer's
// host id plus the same index, so both processes must agree on it.
constexpr int32_t kEchoIndex = 1;
const uint32_t kArgumentTag = MakeTag("ARG_");
const uint32_t kResultTag = MakeTag("RES_");

// A studio that answers every request with "RES_" = "ARG_" + 1.
class CEchoStudio : public CNetObj {
public:
    CEchoStudio() : CNetObj(OT_STUDIO) {}

    void Dispatch(CMessage& request) override {
        ++m_nServed;
        CMessage reply(16, 16);
        reply.CopyReplyHeader(&request);
        // The answer is the argument plus one: a request with ARG_ 7 gets RES_ 8, which is exactly
        // what Run checks for.
        reply.SetInt(kResultTag, request.GetInt(kArgumentTag) + 1);
        // The send's result is discarded; Dispatch has no caller to report a failure to.
        static_cast<void>(SendResult(reply));
    }

    int GetServedCount() const { return m_nServed.load(); }

private:
    // Atomic because Dispatch runs on the service thread while GetServedCount is read from the
    // thread that drives the hub.
    std::atomic<int> m_nServed{0};
};

// The peer's echo studio as this hub reaches it.
class CEchoStudioProxy : public CNetObj {
public:
    CEchoStudioProxy() : CNetObj(OT_STUDIO) {}
    // The proxy is only the local target for requests to the peer's studio; anything dispatched to
    // it is dropped.
    void Dispatch(CMessage&) override {}
};

// The handle takes its own reference to the new body, and Release then drops the reference that
// came with new, so the handle is left holding the body.
template <class Body>
HNetObj Adopt(Body* body) {
    HNetObj handle(body);
    body->Release();
    return handle;
}

}  // namespace

CEchoHub::CEchoHub(const PeerOptions& options) : CPeerHub(options, OT_STUDIO) {
    m_echo = Adopt(new CEchoStudio);
    m_peerEcho = Adopt(new CEchoStudioProxy);
    // The proxy is addressed as the peer's host with the echo index, which is where the peer's own
    // constructor registers its studio.
    m_peerEcho.SetHostId(options.peerId);
    m_peerEcho.SetIndex(kEchoIndex);
    {
        CObjDirWriteLock directory;
        m_echo.SetIndex(kEchoIndex);
        // The studio is registered under host 0 and the proxy under the peer's id, both under one
        // write lock; the registration results are ignored.
        static_cast<void>(directory->RegisterObj(m_echo, 0));
        static_cast<void>(directory->RegisterObj(m_peerEcho, options.peerId));
    }
    // Services start only after both objects are in the directory.
    StartServices();
}

CEchoHub::~CEchoHub() {
    m_peerEcho.Release();
    m_echo.Release();
    StopServices();
}

int CEchoHub::Run(int count) {
    int succeeded = 0;
    for (int i = 0; i < count; ++i) {
        // Arguments keep rising across calls, starting at 1, so every request carries a value not
        // sent before.
        const int32_t argument = m_nNextArgument++;
        CMessage request(16, 16);
        request.SetInt(kArgumentTag, argument);
        CMessage reply(16, 16);
        // A request counts only when it got a reply whose RES_ is the argument plus one; argument
        // 3 needs RES_ 4.
        if (m_peerEcho.GetBody()->SendRequest(request, &reply) && reply.GetInt(kResultTag) == argument + 1)
            ++succeeded;
    }
    return succeeded;
}

bool CEchoHub::IsPeerMostlyDead() const {
    CObjDirReadLock directory;
    return directory->IsHostMostlyDead(m_peerEcho.GetHost());
}

// m_echo is set only in the constructor, to a CEchoStudio, which is what makes this downcast hold.
int CEchoHub::GetServedCount() const { return static_cast<const CEchoStudio*>(m_echo.GetBody())->GetServedCount(); }
