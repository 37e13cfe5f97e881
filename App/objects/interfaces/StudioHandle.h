// TStudioHandle: the handle pattern on studios, with the forwarders of the studio interface.
#pragma once

#include "objects/directory/CheckedHandle.h"
#include "objects/interfaces/StudioBase.h"

#include <utility>

// The forwarders call the body through the interface, so a handle works the same on a studio of
// this hub and on a proxy. On an empty handle they do nothing and answer the neutral value:
// false, 0, the empty text or an empty director handle, and -1 for LMRingLine (what a studio
// proxy answers when its request fails). Each handle class makes public the ones it offers.
template <class Derived, class Body>
class TStudioHandle : public TCheckedHandle<Derived, Body> {
public:
    using TCheckedHandle<Derived, Body>::TCheckedHandle;

protected:
    static constexpr int32_t kNoRingPosition = -1;

    int32_t LMRingLine(HPhoneLineBase line) const {
        return Ask(kNoRingPosition, &CStudioBase::LMRingLine, std::move(line));
    }
    void LMDropLine(HPhoneLineBase line) const { Call(&CStudioBase::LMDropLine, std::move(line)); }
    void LMAudioReady(HPhoneLineBase line) const { Call(&CStudioBase::LMAudioReady, std::move(line)); }
    void LMAudioClear(HPhoneLineBase line) const { Call(&CStudioBase::LMAudioClear, std::move(line)); }
    void LMConnectLine(HPhoneLineBase line) const { Call(&CStudioBase::LMConnectLine, std::move(line)); }
    void LMUpdateLineState(HPhoneLineBase line, uint16_t state) const {
        Call(&CStudioBase::LMUpdateLineState, std::move(line), state);
    }
    void LMNotifyAvailableLineChange(const CPhoneNumber& number, int32_t available, int32_t used) const {
        Call(&CStudioBase::LMNotifyAvailableLineChange, number, available, used);
    }
    CRefString GetName() const { return Ask(CRefString(), &CStudioBase::GetName); }
    int32_t GetPhoneNumberCount() const { return Ask(0, &CStudioBase::GetPhoneNumberCount); }
    bool GetPhoneNumber(int32_t index, CPhoneNumber& number, bool* hotline) const {
        return Ask(false, &CStudioBase::GetPhoneNumber, index, number, hotline);
    }
    int32_t GetDirectorCount() const { return Ask(0, &CStudioBase::GetDirectorCount); }
    CRefString GetDirectorName(int32_t index) const { return Ask(CRefString(), &CStudioBase::GetDirectorName, index); }
    bool DirectorHasDevice(int32_t index) const { return Ask(false, &CStudioBase::DirectorHasDevice, index); }
    bool IsDirectorProducer(int32_t index) const { return Ask(false, &CStudioBase::IsDirectorProducer, index); }
    void ClearCache() const { Call(&CStudioBase::ClearCache); }
    bool ChangeShow(const char* show, const char* password) const {
        return Ask(false, &CStudioBase::ChangeShow, show, password);
    }
    HAppDirBase Attach(bool talent, HDirDeviceBase device, const char* password, const char* directorName,
                       bool ap) const {
        return Ask(HAppDirBase(), &CStudioBase::Attach, talent, std::move(device), password, directorName, ap);
    }
    bool HasPassword() const { return Ask(false, &CStudioBase::HasPassword); }
    bool CheckPassword(const char* password) const { return Ask(false, &CStudioBase::CheckPassword, password); }
    bool IsActive() const { return Ask(false, &CStudioBase::IsActive); }
    int32_t GetHybridCount() const { return Ask(0, &CStudioBase::GetHybridCount); }

private:
    CStudioBase* Interface() const { return static_cast<CStudioBase*>(this->m_pBody); }

    // Calls an operation without a result on the body, when there is one.
    template <class... Parameters, class... Arguments>
    void Call(void (CStudioBase::*operation)(Parameters...), Arguments&&... arguments) const {
        if (Interface() != nullptr)
            (Interface()->*operation)(std::forward<Arguments>(arguments)...);
    }
    // The operation's result, or the neutral value when there is no body.
    template <class Result, class... Parameters, class... Arguments>
    Result Ask(Result neutral, Result (CStudioBase::*operation)(Parameters...), Arguments&&... arguments) const {
        if (Interface() == nullptr)
            return neutral;
        return (Interface()->*operation)(std::forward<Arguments>(arguments)...);
    }
};
