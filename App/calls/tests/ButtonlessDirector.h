// A call director that ignores every console button and device request: the base of the test
// directors, which override only what the studio tells them.
#pragma once

#include "calls/CallDirector.h"
#include "objects/interfaces/DirDeviceBase.h"

#include <cstdint>

namespace calls_test {

class ButtonlessDirector : public CCallDirectorBase {
public:
    void Dispatch(CMessage&) override {}
    void DetachDirDevice(HDirDeviceBase) override {}
    void UpdateAll() override {}
    void LineButton(int32_t, int32_t) override {}
    void HoldButton(int32_t) override {}
    void DropButton(int32_t) override {}
    void DialKey(char) override {}
    void Handset(bool) override {}
    void NextButton() override {}
    void SpeakerButton() override {}
    void BusyAllButton() override {}
    void RecordButton() override {}
    void DelayDumpButton(bool) override {}
    void TransferButton() override {}
    void MuteButton() override {}
    void SetModeNegated(bool) override {}
    void SetMode(bool) override {}
    void Text(int32_t, int32_t, const char*) override {}
};

}  // namespace calls_test
