// A director device that records every operation its director calls, one line each, such as
// "state 3 0 0x0301 0", "ring 100 3" or "handset 1".
#pragma once

#include "directors/DirDevice.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace directors_test {

// Turns each notification its director sends into one text line and keeps the lines in arrival
// order until Take hands them over.
class RecordingDevice : public CDirDevice {
public:
    explicit RecordingDevice(const char* name = "desk") : CDirDevice(name) {}

    // Notify can run on several threads at once, so Add appends under m_mutex.
    void Notify(const DeviceNotification& notification) override { Add(Line(notification)); }

    // The calls so far, and forgets them.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> taken;
        // Swapping under the lock hands over every stored line at once; a line added later lands
        // in the now-empty store for the next Take.
        taken.swap(m_calls);
        return taken;
    }

    // The line of one notification.
    static std::string Line(const DeviceNotification& n) {
        using Kind = DeviceNotificationKind;
        // A kind with no case here falls through to the empty line after the switch.
        switch (n.kind) {
        case Kind::Mode:
            return Indicator("mode", n);
        case Kind::Speaker:
            return Indicator("speaker", n);
        case Kind::Record:
            // Unlike Indicator, this prints n.on as stored, so a value of 2 gives "record 2"
            // rather than "record 1".
            return "record " + std::to_string(n.on);
        case Kind::BusyAll:
            return Indicator("busyall", n);
        case Kind::Transfer:
            return Indicator("transfer", n);
        case Kind::Mute:
            return Indicator("mute", n);
        case Kind::RingMute:
            return Indicator("ringmute", n);
        case Kind::DelayDump:
            return Indicator("delaydump", n);
        case Kind::Handset:
            return Indicator("handset", n);
        case Kind::Flag4011:
            return Indicator("flag4011", n);
        case Kind::LineState: {
            char text[64];
            std::snprintf(text, sizeof text, "state %d %d 0x%04X %d", n.line, n.column, n.state, n.time);
            return text;
        }
        case Kind::SeizeLine:
            return "seize " + std::to_string(n.line) + " " + std::to_string(n.column);
        case Kind::RingLine:
            return "ring " + Show(n.CallerId()) + " " + std::to_string(n.line);
        case Kind::DropLine:
            return "drop " + Show(n.CallerId()) + " " + std::to_string(n.line);
        case Kind::AnswerLine:
            return "answer " + Show(n.CallerId()) + " " + std::to_string(n.line) + " " + std::to_string(n.column);
        case Kind::SelectLine:
            return "select " + Show(n.CallerId()) + " " + std::to_string(n.line) + " " + std::to_string(n.column);
        case Kind::DialKey:
            return "key " + std::to_string(n.key);
        case Kind::Notify4019:
            return "notify4019";
        case Kind::ShowChange:
            return "show " + Show(n.NewShow()) + " " + Show(n.OldShow());
        case Kind::Text:
            return "text " + std::to_string(n.textType) + " " + Show(n.TextField()) + " " + std::to_string(n.line);
        }
        return "";
    }

private:
    static std::string Show(const char* text) { return text != nullptr ? std::string(text) : "<none>"; }
    static std::string Indicator(const char* name, const DeviceNotification& n) {
        // Any non-zero n.on shows as 1.
        return std::string(name) + (n.on != 0 ? " 1" : " 0");
    }
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }

    // Guards m_calls for both Add and Take.
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

}  // namespace directors_test
