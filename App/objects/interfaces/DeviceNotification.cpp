// The makers of device notifications.
#include "objects/interfaces/DeviceNotification.h"

// The bool is folded to 1 or 0. Indicator(Kind::Mute, true) gives kind Mute and on 1, with every
// other field left at 0 or none.
DeviceNotification DeviceNotification::Indicator(Kind kind, bool on) {
    DeviceNotification notification;
    notification.kind = kind;
    notification.on = on ? 1 : 0;
    return notification;
}

// Record keeps the director's value unchanged and does not fold it to 1 or 0.
DeviceNotification DeviceNotification::Record(int32_t value) {
    DeviceNotification notification;
    notification.kind = Kind::Record;
    notification.on = value;
    return notification;
}

DeviceNotification DeviceNotification::LineState(int32_t line, int32_t column, int32_t state, int32_t time) {
    DeviceNotification notification = SeizeLine(line, column);
    notification.kind = Kind::LineState;
    notification.state = state;
    notification.time = time;
    return notification;
}

DeviceNotification DeviceNotification::SeizeLine(int32_t line, int32_t column) {
    DeviceNotification notification;
    notification.kind = Kind::SeizeLine;
    notification.line = line;
    notification.column = column;
    return notification;
}

// Passes column 0, the same value an unset field holds.
DeviceNotification DeviceNotification::Caller(Kind kind, const char* callerId, int32_t line) {
    return Caller(kind, callerId, line, 0);
}

// Starts from SeizeLine for line and column, then replaces the kind with the caller's kind and
// copies the caller id.
DeviceNotification DeviceNotification::Caller(Kind kind, const char* callerId, int32_t line, int32_t column) {
    DeviceNotification notification = SeizeLine(line, column);
    notification.kind = kind;
    notification.callerId = CopyText(callerId);
    return notification;
}

// The cast through signed char makes a key above 127 sign-extend: the byte 0xE9 becomes -23, not
// 233.
DeviceNotification DeviceNotification::DialKey(char key) {
    DeviceNotification notification;
    notification.kind = Kind::DialKey;
    notification.key = static_cast<signed char>(key);
    return notification;
}

// Carries only the kind; every field stays at its default.
DeviceNotification DeviceNotification::Signal(Kind kind) {
    DeviceNotification notification;
    notification.kind = kind;
    return notification;
}

DeviceNotification DeviceNotification::ShowChange(const char* newShow, const char* oldShow) {
    DeviceNotification notification;
    notification.kind = Kind::ShowChange;
    notification.newShow = CopyText(newShow);
    notification.oldShow = CopyText(oldShow);
    return notification;
}

DeviceNotification DeviceNotification::Text(int32_t textType, const char* text, int32_t line) {
    DeviceNotification notification;
    notification.kind = Kind::Text;
    notification.textType = textType;
    notification.text = CopyText(text);
    notification.line = line;
    return notification;
}

// A null pointer becomes none rather than the empty text, so TextOf gives null back. An empty
// string stays an empty string.
std::optional<std::string> DeviceNotification::CopyText(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    return std::string(text);
}
