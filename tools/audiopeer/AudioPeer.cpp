// CAudioPeer: start-up, teardown and the commands of one hub's audio stack.
#include "AudioPeer.h"

#include "Hdlc/QuorralStates.h"
#include "HubAudio/AudioEndpoints.h"
#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Conn64Remote.h"
#include "HubAudio/RemoteConMan.h"
#include "HubAudio/RemoteConManProxy.h"
#include "HubAudio/Varix.h"
#include "HubAudio/VarixMan.h"
#include "foundation/RecordTag.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/discovery/HubDiscovery.h"
#include "objects/interfaces/HRemoteConManBase.h"
#include "objects/services/Service.h"
#include "platform/VarixDevice.h"

#include <cstdio>

namespace {

// Passed to the application pump's base constructor in CPeerApplication, between the 100 and the
// 0.
constexpr uint32_t kStackSize = 5000;
// Set on the peer's own line before that line is registered; it is the 005 on one side of the
// crosspoint "005-101/0" that the xp answer shows once a connection is up.
constexpr int32_t kLinePcm = 5;
// Service ports are offsets from the base port: with the default base 7000 the configuration
// service gets 7001 and the remote connection manager 7008. The sum is cast to uint16_t, so a base
// above 65527 wraps around, for example 65530 + 8 gives port 2.
constexpr uint16_t kConfigServiceOffset = 1;
constexpr uint16_t kRemoteConManOffset = 8;

// Eight upper-case hex digits with leading zeros, for example 0x0A4E0001 becomes "0A4E0001"; the
// 16-byte buffer holds the 8 digits and the terminator.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Writes an address as "device/channel", for example "1/0" in the ready line.
std::string Address(const NodeAddress& address) {
    return std::to_string(address.GetDevice()) + "/" + std::to_string(address.GetChannel());
}

// Any value outside the three named states falls through the switch to "?".
const char* StateName(QuorralLinkState state) {
    switch (state) {
    case QuorralLinkState::kProbing:
        return "probing";
    case QuorralLinkState::kLinked:
        return "linked";
    case QuorralLinkState::kDown:
        return "down";
    }
    return "?";
}

}  // namespace

CPeerApplication::CPeerApplication() : CMessagePump(100, kStackSize, 0, "CApplication") {}

// The pump is asked to stop, and its thread is joined, before ReturnQueued runs, so no thread can
// add to the queue while it runs.
CPeerApplication::~CPeerApplication() {
    StopAndWait();
    Join();
    ReturnQueued();
}

// The message comes from m_updatePool and is posted on this pump, so the update reaches target
// from the pump's own queue rather than being handled in the caller's call.
void CPeerApplication::PostUpdateHost(CMsgTarget* target, uint32_t hostId, const CHostEndpoint& endpoint,
                                      uint32_t version) {
    CUpdateHostMsg* message = m_updatePool.Get();
    message->SetUpdate(target, hostId, endpoint, version);
    Post(message);
}

// Of all the trace modules, only the Quorral card handler's is enabled, and Register then hooks
// the sink into tracing.
CReclaimCounter::CReclaimCounter() : CTraceSink(kTraceModuleCount) {
    EnableModule(trace_modules::kQuorralCardHandler.number, true);
    Register();
}

CReclaimCounter::~CReclaimCounter() { Unregister(); }

// The module argument is ignored: each line containing "reclaiming" adds one. The count is atomic
// because Write and Count may run on different threads.
void CReclaimCounter::Write(uint32_t, const char* line) {
    if (std::string(line).find("reclaiming") != std::string::npos)
        m_nCount.fetch_add(1);
}

// m_remConHelper is given MakeRemoteConManProxy as the function that makes its proxies.
CAudioPeer::CAudioPeer(const AudioPeerOptions& options) : m_options(options), m_remConHelper(&MakeRemoteConManProxy) {}

// Teardown runs roughly in reverse of Start. The application is stopped early but freed last,
// after SetCallHandlingLink(nullptr) has removed it as the call handling link. Because the
// destructor checks each step, it also undoes a Start that failed part way.
CAudioPeer::~CAudioPeer() {
    StopQuorral();
    if (m_pApplication)
        m_pApplication->StopAndWait();
    m_pPorts.reset();
    SetCallHandlingLink(nullptr);
    AudioSysStop();
    m_line.Disconnect();
    m_farLine.Disconnect();
    CloseVarixs();
    m_pApplication.reset();
}

// The order matters. The host id and the endpoint services come first, and the pump must be the
// call handling link before the ports exist. The services start only after the line is registered
// and the Quorral link is started. A failure returns at once and leaves the steps already done for
// the destructor to undo.
bool CAudioPeer::Start(std::string& error) {
    SetHostIdOfThisHub(m_options.hostId);
    InstallAudioEndpointServices();
    m_pApplication = std::make_unique<CPeerApplication>();
    m_pApplication->Start();
    SetCallHandlingLink(m_pApplication.get());
    m_pPorts = std::make_unique<CServicePortMap>(m_options.advertisePort, m_options.intervalMs,
                                                 static_cast<uint16_t>(m_options.basePort + kConfigServiceOffset),
                                                 std::make_unique<CHubDiscovery>());
    const auto servicePort = static_cast<uint16_t>(m_options.basePort + kRemoteConManOffset);
    m_pPorts->GetService(OT_REMOTE_CONN_MANAGER, &m_remConHelper, servicePort);
    AudioSysStart();
    if (!RegisterRemoteConMan()) {
        error = "cannot register the remote connection manager";
        return false;
    }
    // OpenVarixs returns how many devices it opened, so fewer than 1 means none were opened.
    if (OpenVarixs() < 1) {
        error = "no Varix device in the data root";
        return false;
    }
    m_line.SetPcm(kLinePcm);
    RemoteConMan& manager = m_audioManagers.GetRemoteConMan();
    // The line is registered on a device newly allocated from this hub's own remote connection
    // manager; the test's ready line shows it as "1/0".
    if (!manager.RegisterRoute64(manager.AllocDevice(), &m_line)) {
        error = "cannot register the line endpoint";
        return false;
    }
    StartQuorral();
    m_pPorts->StartServices();
    CService* service = m_pPorts->FindService(servicePort);
    // A null result means no service was made on that port.
    if (service == nullptr || !service->IsListening()) {
        error = "cannot serve on port " + std::to_string(servicePort);
        return false;
    }
    return true;
}

std::string CAudioPeer::Ready() const {
    return "ready host=" + Hex(m_options.hostId) + " line=" + Address(m_line.GetNodeAddress());
}

std::string CAudioPeer::Link() const {
    // Only device 0 is read. A successful Start guarantees that at least one device was opened.
    CVarix* device = GetVarix(0);
    return "link host=" + Hex(device->GetRemoteHost()) + " dev=" + std::to_string(device->GetRemoteDevice()) +
           " state=" + StateName(device->GetLink()->GetState()) + " ups=" + std::to_string(GetVarixLinkUps(0));
}

// The lambda runs on the audio system thread, and answer is captured by reference, so AudioSysCall
// must not return before the lambda finishes. The answer names the last path node whose m_bDone is
// nonzero; if there is none, "connect failed" stays.
std::string CAudioPeer::Connect(uint32_t host, int32_t device, int32_t channel) {
    if (!m_farLine.Set(HostId(host), device, channel))
        return "connect refused";
    std::string answer = "connect failed";
    AudioSysCall([this, &answer] {
        if (!m_line.Connect(&m_farLine) || m_line.GetRemoteLeg() == nullptr)
            return;
        for (const PathNode& node : static_cast<Conn64Remote*>(m_line.GetRemoteLeg())->GetPath()) {
            if (node.m_bDone != 0)
                answer = "connected span=" + Address(node.m_span.m_near) + "," + Address(node.m_span.m_far);
        }
    });
    return answer;
}

std::string CAudioPeer::Disconnect() {
    // The answer is "disconnected" whatever Disconnect did.
    AudioSysCall([this] { m_line.Disconnect(); });
    return "disconnected";
}

std::string CAudioPeer::Known(uint32_t host) const {
    return FindRemoteConMan(host).IsValid() ? "known yes" : "known no";
}

std::string CAudioPeer::Alloc(uint32_t host) {
    HRemoteConManBase manager = FindRemoteConMan(host);
    if (!manager.IsValid())
        return "span nomanager";
    Span span;
    // The span is asked for in this hub's own name. An unset near end means the remote manager had
    // no free channel, as for the 31st request in the two-hub test.
    AudioSysCall([&span, &manager] { span = manager.AllocSpan(GetHostId()); });
    if (!span.m_near.IsSet())
        return "span none";
    return "span " + Address(span.m_near) + "," + Address(span.m_far);
}

std::string CAudioPeer::Ends(uint32_t host, uint32_t requester) {
    HRemoteConManBase manager = FindRemoteConMan(host);
    if (!manager.IsValid())
        return "ends nomanager";
    // HSID carries the requester rather than this hub's id, so the far manager can refuse. A
    // refusal printed as signed values gives "ends -1 -1 -1 -1".
    CProxyRequest request(RemoteConMan::kRequestAllocSpan);
    request.AddInt("HSID", static_cast<int32_t>(requester));
    CMessage reply(16, 16);
    if (!request.Ask(*manager.GetBody(), reply))
        return "ends noreply";
    const uint32_t* ends = reply.GetDwordArrayByTagString("ENDS");
    // A missing ENDS field, or one whose length is below 4, gives "ends none" before any of the
    // four values is read.
    if (ends == nullptr || reply.GetFieldLength(MakeTag("ENDS")) < 4)
        return "ends none";
    std::string answer = "ends";
    for (int i = 0; i < 4; ++i)
        answer += " " + std::to_string(static_cast<int32_t>(ends[i]));
    return answer;
}

std::string CAudioPeer::Crosspoints() const {
    std::shared_ptr<platform::VarixUnit> unit = platform::FindVarixUnit(0);
    std::string answer = "xp";
    char text[32];
    for (const platform::VarixCrosspoint& point : unit->Crosspoints()) {
        // Each crosspoint prints as two three-digit hex numbers and a direction, for example "
        // 005-101/0".
        std::snprintf(text, sizeof text, " %03x-%03x/%u", point.first, point.second, point.direction);
        answer += text;
    }
    return answer;
}

std::string CAudioPeer::Channels() const {
    std::string answer = "channels";
    AudioSysCall([&answer] {
        CVarix* device = GetVarix(0);
        // Every channel from 0 up to kChannelCount - 1 is checked on the audio thread; each used
        // one prints with its owner's host id, for example " 0:0A4E0002".
        for (int32_t channel = 0; channel < QuorralCardHandler::kChannelCount; ++channel) {
            if (device->IsChannelUsed(channel))
                answer += " " + std::to_string(channel) + ":" + Hex(device->GetChannelOwner(channel));
        }
    });
    return answer;
}
