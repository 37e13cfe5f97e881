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

    void SetMode(bool on) const { Call(&CDirDeviceBase::SetMode, on); }
    void SetSpeaker(bool on) const { Call(&CDirDeviceBase::SetSpeaker, on); }
    void SetRecord(int32_t value) const { Call(&CDirDeviceBase::SetRecord, value); }
    void SetBusyAll(bool on) const { Call(&CDirDeviceBase::SetBusyAll, on); }
    void SetTransfer(bool on) const { Call(&CDirDeviceBase::SetTransfer, on); }
    void SetMute(bool on) const { Call(&CDirDeviceBase::SetMute, on); }
    void SetRingMute(bool on) const { Call(&CDirDeviceBase::SetRingMute, on); }
    void SetDelayDump(bool on) const { Call(&CDirDeviceBase::SetDelayDump, on); }
    void SetHandset(bool on) const { Call(&CDirDeviceBase::SetHandset, on); }
    void SetFlag4011(bool on) const { Call(&CDirDeviceBase::SetFlag4011, on); }
    void LineState(int32_t line, int32_t column, int32_t state, int32_t time) const {
        Call(&CDirDeviceBase::LineState, line, column, state, time);
    }
    void SeizeLine(int32_t line, int32_t column) const { Call(&CDirDeviceBase::SeizeLine, line, column); }
    void RingLine(const char* callerId, int32_t line) const { Call(&CDirDeviceBase::RingLine, callerId, line); }
    void DropLine(const char* callerId, int32_t line) const { Call(&CDirDeviceBase::DropLine, callerId, line); }
    void AnswerLine(const char* callerId, int32_t line, int32_t column) const {
        Call(&CDirDeviceBase::AnswerLine, callerId, line, column);
    }
    void SelectLine(const char* callerId, int32_t line, int32_t column) const {
        Call(&CDirDeviceBase::SelectLine, callerId, line, column);
    }
    void DialKey(char key) const { Call(&CDirDeviceBase::DialKey, key); }
    void Notify4019() const { Call(&CDirDeviceBase::Notify4019); }
    void ShowChange(const char* newShow, const char* oldShow) const {
        Call(&CDirDeviceBase::ShowChange, newShow, oldShow);
    }
    void Text(int32_t textType, const char* text, int32_t line) const {
        Call(&CDirDeviceBase::Text, textType, text, line);
    }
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
