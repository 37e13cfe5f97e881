// CHubApplication: objhub's stand-in for the hub's application object: the "CApplication" pump
// that carries object binds and host updates, and the call-handling link through which the
// object model reaches it and the hub's line manager.
//
// Threading and lifetime: created and started by the hub stack before the service-port registry,
// installed as the link while it runs. Posts may come from any thread. At teardown the stack
// stops the pump first (posts then wait in the queue), removes the link once the registry is gone,
// and ReturnQueued gives what is still queued back to the pools without running it.
#pragma once

#include "foundation/MessagePool.h"
#include "foundation/MessagePump.h"
#include "objects/interfaces/ApplicationMessages.h"
#include "objects/interfaces/CallHandlingLink.h"
#include "objects/interfaces/tests/CallHandlingFakes.h"

#include <atomic>
#include <cstdint>

class CHubApplication final : public CMessagePump, public CCallHandlingLink {
public:
    CHubApplication();
    ~CHubApplication() override;

    void PostLMBind(CMsgTarget* target, const HNetObj& object, uint8_t flag) override;
    void PostUpdateHost(CMsgTarget* target, uint32_t hostId, const CHostEndpoint& endpoint, uint32_t version) override;
    bool HasLineManager() override { return m_pLineManager.load() != nullptr; }
    CLineManagerGroup* GetLineManagerGroup() override { return nullptr; }
    void BindPhoneLine(const HPhoneLineBase& line) override;
    void UnbindPhoneLine(const HPhoneLineBase& line) override;
    void BindStudio(const HStudioBase& studio) override;
    void UnbindStudio(const HStudioBase& studio) override;

    // The hub's line manager, or null; it must stay alive while it is set.
    void SetLineManager(test_objects::FakeLineManager* lineManager) { m_pLineManager = lineManager; }

private:
    TMessagePool<CLMBindMsg> m_bindPool;
    TMessagePool<CUpdateHostMsg> m_updatePool;
    std::atomic<test_objects::FakeLineManager*> m_pLineManager{nullptr};
};
