// HPhoneLineProxy: making, releasing and counting phone-line proxies, and the phone-line
// forwarders for the proxy handle.
#include "objects/proxies/HPhoneLineProxy.h"

#include "objects/interfaces/PhoneLineForwarders.h"
#include "objects/interfaces/PhoneLineProxyCounters.h"
#include "objects/proxies/PhoneLineProxy.h"

void HPhoneLineProxy::SetStudio(CStudioBase* studio) const {
    if (m_pBody != nullptr)
        GetTypedBody()->SetStudio(studio);
}

void HPhoneLineProxy::Create() {
    CreateBody<CPhoneLineProxy>();
    CountPhoneLineProxyCreated();
}

void HPhoneLineProxy::Release() {
    TPhoneLineHandle::Release();
    CountPhoneLineProxyReleased();
}

template class TPhoneLineHandle<HPhoneLineProxy, CPhoneLineProxy>;
