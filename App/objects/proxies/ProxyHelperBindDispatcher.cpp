// CProxyHelperBindDispatcher: binds deferred to the application pump.
#include "objects/proxies/ProxyHelperBindDispatcher.h"

#include "foundation/Trace.h"
#include "objects/interfaces/ApplicationMessages.h"
#include "objects/interfaces/CallHandlingLink.h"

TRACE_MODULE_OF(trace_modules::kProxyHelperBindDispatcher);

namespace {

// The flag travels in the posted message; Dispatch reads it back through IsBind.
constexpr uint8_t kBindFlag = 1;
constexpr uint8_t kUnbindFlag = 0;

}  // namespace

CProxyHelperBindDispatcher::CProxyHelperBindDispatcher(FarAsk askFar)
    : m_retry([askFar](const HNetObj& object) { return askFar == nullptr || askFar(object); },
              [this](const HNetObj& object) { DoBind(object); }) {}

void CProxyHelperBindDispatcher::Bind(HNetObj object) {
    TRACE_INFO("CProxyHelperLM::Bind!\n");
    PostBind(object, kBindFlag);
}

void CProxyHelperBindDispatcher::Unbind(HNetObj object) {
    TRACE_INFO("CProxyHelperLM::Unbind!\n");
    PostBind(object, kUnbindFlag);
}

void CProxyHelperBindDispatcher::PostBind(const HNetObj& object, uint8_t flag) {
    CCallHandlingAccess application;
    // Without access to the application the bind or unbind is dropped, and nothing is posted.
    if (!application)
        return;
    application->PostLMBind(this, object, flag);
}

bool CProxyHelperBindDispatcher::Dispatch(CAppMsg* message) {
    const bool isBind = message != nullptr && message->GetType() == kLMBindMsgType;
    TRACE_ASSERT(isBind);
    // Every message, even one of the wrong type, is reported as handled.
    if (!isBind)
        return true;
    const auto* bind = static_cast<const CLMBindMsg*>(message);
    if (bind->IsBind()) {
        BindOrAsk(bind->GetObject());
        return true;
    }
    // The object leaves the retry before it is unbound, so a pending ask cannot bind it
    // afterwards.
    m_retry.Remove(bind->GetObject());
    DoUnbind(bind->GetObject());
    return true;
}

void CProxyHelperBindDispatcher::BindOrAsk(const HNetObj& object) {
    // An object that needs no far answer is bound at once on the pump.
    if (NeedsFarAnswer(object)) {
        m_retry.Add(object);
        return;
    }
    DoBind(object);
}
