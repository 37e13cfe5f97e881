// CAudioPeer: one hub's audio stack for the audiopeer tool: advertisement and the remote
// connection manager's service, the audio system thread, the Varix devices of the data root with
// their Quorral link, and one line endpoint of its own on MVIP timeslot 5. The tool's commands
// act through it.
//
// Threading and lifetime: built and used on the main thread; audio changes run on the audio
// system thread (the peer waits for them). The destructor stops the link threads, the services,
// the audio thread and the application pump, then closes the devices.
#pragma once

#include "HubAudio/AudioManagers.h"
#include "HubAudio/Route64.h"
#include "foundation/MessagePool.h"
#include "foundation/MessagePump.h"
#include "foundation/TraceSink.h"
#include "objects/interfaces/ApplicationMessages.h"
#include "objects/interfaces/CallHandlingLink.h"
#include "objects/proxies/ProxyHelperRemCon.h"
#include "objects/services/ServicePortMap.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct AudioPeerOptions {
    uint32_t hostId = 0;
    uint16_t basePort = 7000;
    uint16_t advertisePort = 8100;
    uint32_t intervalMs = 500;
};

// The application pump that carries host updates to the updater; the peer binds nothing.
class CPeerApplication final : public CMessagePump, public CCallHandlingLink {
public:
    CPeerApplication();
    ~CPeerApplication() override;

    void PostLMBind(CMsgTarget*, const HNetObj&, uint8_t) override {}
    void PostUpdateHost(CMsgTarget* target, uint32_t hostId, const CHostEndpoint& endpoint, uint32_t version) override;
    bool HasLineManager() override { return false; }
    CLineManagerGroup* GetLineManagerGroup() override { return nullptr; }
    void BindPhoneLine(const HPhoneLineBase&) override {}
    void UnbindPhoneLine(const HPhoneLineBase&) override {}
    void BindStudio(const HStudioBase&) override {}
    void UnbindStudio(const HStudioBase&) override {}

private:
    TMessagePool<CUpdateHostMsg> m_updatePool;
};

// Counts the lines in which the remote connection manager reclaims a dead host's channels.
class CReclaimCounter final : public CTraceSink {
public:
    CReclaimCounter();
    ~CReclaimCounter() override;
    void Write(uint32_t module, const char* line) override;
    int Count() const { return m_nCount.load(); }

private:
    std::atomic<int> m_nCount{0};
};

class CAudioPeer {
public:
    explicit CAudioPeer(const AudioPeerOptions& options);
    ~CAudioPeer();
    CAudioPeer(const CAudioPeer&) = delete;
    CAudioPeer& operator=(const CAudioPeer&) = delete;

    // Brings the stack up; false with the reason when it cannot.
    [[nodiscard]] bool Start(std::string& error);

    // The answers to the tool's commands (see main.cpp).
    std::string Ready() const;
    std::string Link() const;
    std::string Connect(uint32_t host, int32_t device, int32_t channel);
    std::string Disconnect();
    std::string Alloc(uint32_t host);
    std::string Ends(uint32_t host, uint32_t requester);
    std::string Crosspoints() const;
    std::string Channels() const;
    std::string Known(uint32_t host) const;
    std::string Reclaims() const { return "reclaims " + std::to_string(m_reclaims.Count()); }

private:
    const AudioPeerOptions m_options;
    CReclaimCounter m_reclaims;
    // Before the endpoints, which are registered with it and go first.
    CAudioManagers m_audioManagers;
    std::unique_ptr<CPeerApplication> m_pApplication;
    CProxyHelperRemCon m_remConHelper;
    std::unique_ptr<CServicePortMap> m_pPorts;
    Route64 m_line{EndpointMode::kPlain};
    Route64 m_farLine{EndpointMode::kPlain};
};
