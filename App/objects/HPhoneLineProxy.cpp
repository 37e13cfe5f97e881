// HPhoneLineProxy: making, releasing and counting phone-line proxies.
#include "objects/HPhoneLineProxy.h"

#include "objects/PhoneLineProxy.h"
#include "objects/PhoneLineProxyCounters.h"

void HPhoneLineProxy::SetStudio(CStudioBase* studio) const {
    // On an empty handle nothing is passed on.
    if (m_pBody != nullptr)
        GetTypedBody()->SetStudio(studio);
}

void HPhoneLineProxy::Create() {
    CreateBody<CPhoneLineProxy>();
    // Counted only after the body exists.
    CountPhoneLineProxyCreated();
}

void HPhoneLineProxy::Release() {
    TPhoneLineHandle::Release();
    // Counted after the base release.
    CountPhoneLineProxyReleased();
}
