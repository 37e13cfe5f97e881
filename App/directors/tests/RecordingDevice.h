// A director device that records every operation its director calls, one line each, such as
// "state 3 0 0x0301 0", "ring 100 3" or "handset 1".
#pragma once

#include "directors/DirDevice.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace directors_test {

class RecordingDevice : public CDirDevice {
public:
    explicit RecordingDevice(const char* name = "desk") : CDirDevice(name) {}

    void SetMode(bool on) override { Add("mode", on); }
    void SetSpeaker(bool on) override { Add("speaker", on); }
    void SetRecord(int32_t value) override { Add("record " + std::to_string(value)); }
    void SetBusyAll(bool on) override { Add("busyall", on); }
    void SetTransfer(bool on) override { Add("transfer", on); }
    void SetMute(bool on) override { Add("mute", on); }
    void SetRingMute(bool on) override { Add("ringmute", on); }
    void SetDelayDump(bool on) override { Add("delaydump", on); }
    void SetHandset(bool on) override { Add("handset", on); }
    void SetFlag4011(bool on) override { Add("flag4011", on); }
    void LineState(int32_t line, int32_t column, int32_t state, int32_t time) override {
        char text[64];
        std::snprintf(text, sizeof text, "state %d %d 0x%04X %d", line, column, state, time);
        Add(text);
    }
    void SeizeLine(int32_t line, int32_t column) override {
        Add("seize " + std::to_string(line) + " " + std::to_string(column));
    }
    void RingLine(const char* callerId, int32_t line) override {
        Add("ring " + Show(callerId) + " " + std::to_string(line));
    }
    void DropLine(const char* callerId, int32_t line) override {
        Add("drop " + Show(callerId) + " " + std::to_string(line));
    }
    void AnswerLine(const char* callerId, int32_t line, int32_t column) override {
        Add("answer " + Show(callerId) + " " + std::to_string(line) + " " + std::to_string(column));
    }
    void SelectLine(const char* callerId, int32_t line, int32_t column) override {
        Add("select " + Show(callerId) + " " + std::to_string(line) + " " + std::to_string(column));
    }
    void DialKey(char key) override { Add("key " + std::to_string(static_cast<int>(key))); }
    void Notify4019() override { Add("notify4019"); }
    void ShowChange(const char* newShow, const char* oldShow) override {
        Add("show " + Show(newShow) + " " + Show(oldShow));
    }
    void Text(int32_t textType, const char* text, int32_t line) override {
        Add("text " + std::to_string(textType) + " " + Show(text) + " " + std::to_string(line));
    }

    // The calls so far, and forgets them.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> taken;
        taken.swap(m_calls);
        return taken;
    }

private:
    static std::string Show(const char* text) { return text != nullptr ? std::string(text) : "<none>"; }
    void Add(const char* name, bool on) { Add(std::string(name) + (on ? " 1" : " 0")); }
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

}  // namespace directors_test
