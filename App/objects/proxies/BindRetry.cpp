// CBindRetry: binds asked again until they succeed or their object goes.
#include "objects/proxies/BindRetry.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/interfaces/ApplicationMessages.h"
#include "objects/interfaces/CallHandlingLink.h"

#include <algorithm>

TRACE_MODULE_OF(trace_modules::kProxyHelperBindDispatcher);

namespace {

constexpr int32_t kTickId = 1;
constexpr uint8_t kBindFlag = 1;

// Whether the directory still holds this very object (not one that took its place).
bool IsStillRegistered(const HNetObj& object) {
    CObjDirReadLock directory;
    return directory.IsValid() &&
           directory->FindObject(object.GetHost(), object.GetType(), object.GetIndex()).GetBody() == object.GetBody();
}

}  // namespace

CBindRetry::~CBindRetry() {
    if (m_pScheduler)
        m_pScheduler->Shutdown();
}

void CBindRetry::Add(const HNetObj& object) {
    {
        std::lock_guard hold(m_lock);
        if (std::find(m_waiting.begin(), m_waiting.end(), object) == m_waiting.end())
            m_waiting.push_back(object);
    }
    if (m_pScheduler)
        return;
    m_pScheduler = std::make_unique<CScheduler>(this, kTickId, kPeriodMs);
    m_pScheduler->Start();
}

void CBindRetry::Remove(const HNetObj& object) {
    std::lock_guard hold(m_lock);
    std::erase(m_waiting, object);
}

size_t CBindRetry::GetWaitingCount() const {
    std::lock_guard hold(m_lock);
    return m_waiting.size();
}

bool CBindRetry::Dispatch(CAppMsg* message) {
    if (message == nullptr)
        return false;
    if (message->GetType() == kLMBindMsgType) {
        BindAgain(static_cast<const CLMBindMsg*>(message)->GetObject());
        return true;
    }
    if (message->GetId() == kTickId)
        PostWaiting();
    return true;
}

void CBindRetry::PostWaiting() {
    std::vector<HNetObj> due;
    {
        std::lock_guard hold(m_lock);
        due.swap(m_waiting);
    }
    if (due.empty())
        return;
    CCallHandlingAccess application;
    if (!application)
        return;
    for (const HNetObj& object : due)
        application->PostLMBind(this, object, kBindFlag);
}

void CBindRetry::BindAgain(const HNetObj& object) {
    if (!IsStillRegistered(object))
        return;
    TRACE_INFO("CBindRetry: bind of [%d,%d,%d] asked again\n", object.GetHost(), object.GetType(), object.GetIndex());
    m_bind(object);
}
