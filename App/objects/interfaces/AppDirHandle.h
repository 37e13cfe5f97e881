// TAppDirHandle: the handle pattern on directors, with the forwarders of the director interface.
#pragma once

#include "objects/directory/CheckedHandle.h"
#include "objects/interfaces/AppDirBase.h"

#include <utility>

// The forwarders call the body through the interface, so a handle works the same on a director
// of this hub and on a proxy; on an empty handle they do nothing. Every handle on a director
// offers them all.
template <class Derived, class Body>
class TAppDirHandle : public TCheckedHandle<Derived, Body> {
public:
    using TCheckedHandle<Derived, Body>::TCheckedHandle;

    void DetachDirDevice(HDirDeviceBase device) const { Call(&CAppDirBase::DetachDirDevice, std::move(device)); }
    void UpdateAll() const { Call(&CAppDirBase::UpdateAll); }
    void LineButton(int32_t line, int32_t column) const { Call(&CAppDirBase::LineButton, line, column); }
    void HoldButton(int32_t column) const { Call(&CAppDirBase::HoldButton, column); }
    void DropButton(int32_t column) const { Call(&CAppDirBase::DropButton, column); }
    void DialKey(char key) const { Call(&CAppDirBase::DialKey, key); }
    void Handset(bool up) const { Call(&CAppDirBase::Handset, up); }
    void NextButton() const { Call(&CAppDirBase::NextButton); }
    void SpeakerButton() const { Call(&CAppDirBase::SpeakerButton); }
    void BusyAllButton() const { Call(&CAppDirBase::BusyAllButton); }
    void RecordButton() const { Call(&CAppDirBase::RecordButton); }
    void DelayDumpButton(bool down) const { Call(&CAppDirBase::DelayDumpButton, down); }
    void TransferButton() const { Call(&CAppDirBase::TransferButton); }
    void MuteButton() const { Call(&CAppDirBase::MuteButton); }
    void SetModeNegated(bool on) const { Call(&CAppDirBase::SetModeNegated, on); }
    void SetMode(bool on) const { Call(&CAppDirBase::SetMode, on); }
    void Text(int32_t textType, int32_t line, const char* text) const {
        Call(&CAppDirBase::Text, textType, line, text);
    }

private:
    CAppDirBase* Interface() const { return static_cast<CAppDirBase*>(this->m_pBody); }

    // Calls an operation without a result on the body, when there is one.
    template <class... Parameters, class... Arguments>
    void Call(void (CAppDirBase::*operation)(Parameters...), Arguments&&... arguments) const {
        if (Interface() != nullptr)
            (Interface()->*operation)(std::forward<Arguments>(arguments)...);
    }
};
