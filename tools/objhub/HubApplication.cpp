// CHubApplication: the stand-in application pump and its link.
#include "HubApplication.h"

#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kApplication);

namespace {

// Passed to CMessagePump with 100, 0 and the name "CApplication".
constexpr uint32_t kStackSize = 5000;

}  // namespace

CHubApplication::CHubApplication() : CMessagePump(100, kStackSize, 0, "CApplication") {}

// The pump is stopped and its thread joined before ReturnQueued, so messages still queued once the
// thread has ended are handed back last.
CHubApplication::~CHubApplication() {
    StopAndWait();
    Join();
    ReturnQueued();
}

// The message comes from the bind pool, and any nonzero flag becomes true.
void CHubApplication::PostLMBind(CMsgTarget* target, const HNetObj& object, uint8_t flag) {
    CLMBindMsg* message = m_bindPool.Get();
    message->SetBind(target, object, flag != 0);
    Post(message);
}

void CHubApplication::PostUpdateHost(CMsgTarget* target, uint32_t hostId, const CHostEndpoint& endpoint,
                                     uint32_t version) {
    CUpdateHostMsg* message = m_updatePool.Get();
    message->SetUpdate(target, hostId, endpoint, version);
    TRACE_INFO("CApplication::PostUpdateHost: host=%X,ver=%d\n", hostId, version);
    Post(message);
}

// The line manager pointer is loaded once per call, so the pointer checked is the one used; while
// none is set, the bind is dropped. The three calls below work the same way.
void CHubApplication::BindPhoneLine(const HPhoneLineBase& line) {
    if (test_objects::FakeLineManager* lineManager = m_pLineManager.load())
        lineManager->BindPhoneLine(line);
}

void CHubApplication::UnbindPhoneLine(const HPhoneLineBase& line) {
    if (test_objects::FakeLineManager* lineManager = m_pLineManager.load())
        lineManager->UnbindPhoneLine(line);
}

void CHubApplication::BindStudio(const HStudioBase& studio) {
    if (test_objects::FakeLineManager* lineManager = m_pLineManager.load())
        lineManager->BindStudio(studio);
}

void CHubApplication::UnbindStudio(const HStudioBase& studio) {
    if (test_objects::FakeLineManager* lineManager = m_pLineManager.load())
        lineManager->UnbindStudio(studio);
}
