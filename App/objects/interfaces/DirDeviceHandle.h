// TDirDeviceHandle: the handle pattern on director devices, with the forwarders of the
// director-device interface.
#pragma once

#include "objects/directory/CheckedHandle.h"
#include "objects/interfaces/DirDeviceBase.h"

#include <utility>

// The forwarders call the body through the interface, so a handle works the same on a device of
// this hub and on a proxy; on an empty handle they do nothing, GetRoute64 answers null and
// GetName the empty text. Every handle on a director device offers them all.
template <class Derived, class Body>
class TDirDeviceHandle : public TCheckedHandle<Derived, Body> {
public:
    using TCheckedHandle<Derived, Body>::TCheckedHandle;

    void Notify(const DeviceNotification& notification) const { Call(&CDirDeviceBase::Notify, notification); }
    Route64* GetRoute64() const { return Interface() != nullptr ? Interface()->GetRoute64() : nullptr; }
    CRefString GetName() const { return Interface() != nullptr ? Interface()->GetName() : CRefString(); }

private:
    CDirDeviceBase* Interface() const { return static_cast<CDirDeviceBase*>(this->m_pBody); }

    // Calls an operation without a result on the body, when there is one.
    template <class... Parameters, class... Arguments>
    void Call(void (CDirDeviceBase::*operation)(Parameters...), Arguments&&... arguments) const {
        if (Interface() != nullptr)
            (Interface()->*operation)(std::forward<Arguments>(arguments)...);
    }
};
