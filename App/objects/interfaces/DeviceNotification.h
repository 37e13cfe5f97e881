// DeviceNotification: one thing a director tells its devices (an indicator, a line's state, a
// caller on a line, a dialled key, a show change, a text), as one value of one kind with the
// fields of that kind. A device, the proxy of another hub's device and a console session's queue
// all take it through the one operation CDirDeviceBase::Notify.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The kinds, in the order of the test device's message numbers.
enum class DeviceNotificationKind : uint8_t {
    Mode,
    ShowChange,
    Speaker,
    Record,
    BusyAll,
    Transfer,
    Mute,
    RingMute,
    DelayDump,
    Handset,
    Flag4011,
    LineState,
    SeizeLine,
    RingLine,
    DropLine,
    AnswerLine,
    SelectLine,
    DialKey,
    Notify4019,
    Text,
};

inline constexpr size_t kDeviceNotificationKinds = static_cast<size_t>(DeviceNotificationKind::Text) + 1;

// A field a kind does not carry stays 0 or none.
struct DeviceNotification {
    using Kind = DeviceNotificationKind;

    Kind kind = Kind::Mode;
    // An indicator's position, 1 or 0; for Record the director's value unchanged.
    int32_t on = 0;
    int32_t line = 0;
    int32_t column = 0;
    int32_t state = 0;
    int32_t time = 0;
    // The dial key's character, sign-extended from its 8 bits.
    int32_t key = 0;
    int32_t textType = 0;
    // A none text stays none, as far as each wire can tell it apart from the empty text.
    std::optional<std::string> callerId;
    std::optional<std::string> text;
    std::optional<std::string> newShow;
    std::optional<std::string> oldShow;

    // The makers, one for each shape of fields.
    // An indicator: Mode (on is talent), Speaker, BusyAll, Transfer, Mute, RingMute, DelayDump,
    // Handset or Flag4011.
    static DeviceNotification Indicator(Kind kind, bool on);
    static DeviceNotification Record(int32_t value);
    static DeviceNotification LineState(int32_t line, int32_t column, int32_t state, int32_t time);
    static DeviceNotification SeizeLine(int32_t line, int32_t column);
    // RingLine or DropLine.
    static DeviceNotification Caller(Kind kind, const char* callerId, int32_t line);
    // AnswerLine or SelectLine.
    static DeviceNotification Caller(Kind kind, const char* callerId, int32_t line, int32_t column);
    static DeviceNotification DialKey(char key);
    // A kind without fields: Notify4019.
    static DeviceNotification Signal(Kind kind);
    static DeviceNotification ShowChange(const char* newShow, const char* oldShow);
    static DeviceNotification Text(int32_t textType, const char* text, int32_t line);

    // The texts as a device operation takes them: null for none.
    const char* CallerId() const { return TextOf(callerId); }
    const char* TextField() const { return TextOf(text); }
    const char* NewShow() const { return TextOf(newShow); }
    const char* OldShow() const { return TextOf(oldShow); }

    // The copy of a text, none for null.
    static std::optional<std::string> CopyText(const char* text);
    static const char* TextOf(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }
};
