// HPhoneLineBase: the one forwarder of the phone-line handles that reports an empty handle.
#include "objects/interfaces/HPhoneLineBase.h"

#include "foundation/Trace.h"
#include "objects/interfaces/PhoneLineProxyCounters.h"

TRACE_MODULE_OF(trace_modules::kHPhoneLineBase);

const CPhoneNumber* HPhoneLineBase::GetFirstPhoneNumber(NumberPosition& position) const {
    if (m_pBody != nullptr)
        return TPhoneLineHandle::GetFirstPhoneNumber(position);
    TRACE_ERROR("m_pBody =0!!!!!\n");
    TRACE_ERROR("CPhoneLineProxy objects created:%d\n", static_cast<int32_t>(GetPhoneLineProxiesCreated()));
    TRACE_ERROR("CPhoneLineProxy objects deleted:%d\n", static_cast<int32_t>(GetPhoneLineProxiesReleased()));
    return nullptr;
}
