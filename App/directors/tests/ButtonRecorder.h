// A director that records the buttons its devices press, one line each: "hold 1", "drop 0",
// "next", "handset 1", "line 3 0".
#pragma once

#include "objects/interfaces/AppDirBase.h"

#include <mutex>
#include <string>
#include <vector>

namespace directors_test {

// Each override appends one fixed-format string under the mutex, and Dispatch records nothing.
// Take hands the list over and empties it, so a test sees only the presses made since its last
// Take.
class ButtonRecorder : public CAppDirBase {
public:
    void Dispatch(CMessage&) override {}
    void DetachDirDevice(HDirDeviceBase) override { Add("detach"); }
    void UpdateAll() override { Add("update"); }
    void LineButton(int32_t line, int32_t column) override {
        Add("line " + std::to_string(line) + " " + std::to_string(column));
    }
    void HoldButton(int32_t column) override { Add("hold " + std::to_string(column)); }
    void DropButton(int32_t column) override { Add("drop " + std::to_string(column)); }
    // The key is appended as a single character, so "key #" for '#'.
    void DialKey(char key) override { Add(std::string("key ") + key); }
    void Handset(bool up) override { Add(up ? "handset 1" : "handset 0"); }
    void NextButton() override { Add("next"); }
    void SpeakerButton() override { Add("speaker"); }
    void BusyAllButton() override { Add("busyall"); }
    void RecordButton() override { Add("record"); }
    void DelayDumpButton(bool down) override { Add(down ? "delaydump 1" : "delaydump 0"); }
    void TransferButton() override { Add("transfer"); }
    void MuteButton() override { Add("mute"); }
    void SetModeNegated(bool on) override { Add(on ? "modenegated 1" : "modenegated 0"); }
    void SetMode(bool on) override { Add(on ? "mode 1" : "mode 0"); }
    void Text(int32_t textType, int32_t line, const char* text) override {
        Add("text " + std::to_string(textType) + " " + std::to_string(line) + " " +
            (text != nullptr ? text : "<none>"));
    }

    // Swapping under the lock returns everything recorded so far and leaves an empty list in its
    // place.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> taken;
        taken.swap(m_buttons);
        return taken;
    }

private:
    // The lock lets overrides run on threads other than the one calling Take.
    void Add(const std::string& button) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_buttons.push_back(button);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_buttons;
};

}  // namespace directors_test
