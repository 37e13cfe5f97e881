// CBindRetry: far binds asked off the pump until their hub answers or their object goes.
#include "objects/proxies/BindRetry.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/interfaces/ApplicationMessages.h"
#include "objects/interfaces/CallHandlingLink.h"

TRACE_MODULE_OF(trace_modules::kProxyHelperBindDispatcher);

namespace {

constexpr uint8_t kBindFlag = 1;

// Whether the directory still holds this very object (not one that took its place).
bool IsStillRegistered(const HNetObj& object) {
    CObjDirReadLock directory;
    return directory.IsValid() &&
           directory->FindObject(object.GetHost(), object.GetType(), object.GetIndex()).GetBody() == object.GetBody();
}

}  // namespace

CBindRetry::CBindRetry(AskFunction ask, ApplyFunction apply)
    : m_ask(std::move(ask)),
      m_apply(std::move(apply)),
      m_asking("BindRetry",
               {[this](const HNetObj& object) { return Ask(object); },
                [this](const HNetObj& object) { PostAnswered(object); },
                [](const HNetObj& object) { return object.GetHost(); }},
               kPeriodMs) {}

void CBindRetry::Remove(const HNetObj& object) {
    m_asking.RemoveIf([&object](const HNetObj& each) { return each == object; });
}

bool CBindRetry::Ask(const HNetObj& object) {
    if (!IsStillRegistered(object)) {
        Remove(object);
        return true;
    }
    TRACE_INFO("CBindRetry: bind of [%d,%d,%d] asked\n", object.GetHost(), object.GetType(), object.GetIndex());
    return m_ask(object);
}

void CBindRetry::PostAnswered(const HNetObj& object) {
    CCallHandlingAccess application;
    if (application)
        application->PostLMBind(this, object, kBindFlag);
}

bool CBindRetry::Dispatch(CAppMsg* message) {
    if (message == nullptr || message->GetType() != kLMBindMsgType)
        return true;
    const HNetObj& object = static_cast<const CLMBindMsg*>(message)->GetObject();
    // An object unbound since its hub answered is not bound again.
    if (IsStillRegistered(object))
        m_apply(object);
    return true;
}
