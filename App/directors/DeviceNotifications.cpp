// The notification table and the device requests that carry notifications between hubs.
#include "directors/DeviceNotifications.h"

#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "objects/directory/ProxyRequest.h"

#include <iterator>

namespace {

using Kind = DeviceNotificationKind;
using Field = NotificationField;

// None() gives a count of 0, so a row built with it has no fields to iterate. Each Fields overload
// sets the count to its number of arguments and leaves the rest of the array value-initialised,
// where begin and end never reach.
constexpr NotificationFields None() { return {}; }
constexpr NotificationFields Fields(Field a) { return {1, {a}}; }
constexpr NotificationFields Fields(Field a, Field b) { return {2, {a, b}}; }
constexpr NotificationFields Fields(Field a, Field b, Field c) { return {3, {a, b, c}}; }
constexpr NotificationFields Fields(Field a, Field b, Field c, Field d) { return {4, {a, b, c, d}}; }

// These shared lists let rows with the same wire layout use one definition. RingLine and DropLine
// both use kCaller, for example, so the two layouts cannot drift apart.
constexpr NotificationFields kIndicator = Fields(Field::Indicator);
constexpr NotificationFields kLineState = Fields(Field::Line, Field::Column, Field::State, Field::Time);
constexpr NotificationFields kSeize = Fields(Field::Line, Field::Column);
constexpr NotificationFields kCaller = Fields(Field::CallerId, Field::Line);
constexpr NotificationFields kCallerAt = Fields(Field::CallerId, Field::Line, Field::Column);
constexpr NotificationFields kText = Fields(Field::TextType, Field::Text, Field::LineOrConsole);

// kind, name, request, its fields, console message, its fields, test device message, a state
constexpr std::array<NotificationRow, kDeviceNotificationKinds> kRows{{
    {Kind::Mode, "SetMode", 4002, kIndicator, 4, Fields(Field::Talent), 0, true},
    {Kind::ShowChange, "ShowChange", 4020, Fields(Field::OldShow, Field::NewShow), 5,
     Fields(Field::NewShow, Field::OldShow), 1, false},
    {Kind::Speaker, "SetSpeaker", 4003, kIndicator, 13, kIndicator, 2, true},
    {Kind::Record, "SetRecord", 4004, Fields(Field::Value), 6, Fields(Field::Value), 3, true},
    {Kind::BusyAll, "SetBusyAll", 4005, kIndicator, 7, kIndicator, 4, true},
    {Kind::Transfer, "SetTransfer", 4006, kIndicator, 8, kIndicator, 5, true},
    {Kind::Mute, "SetMute", 4007, kIndicator, 9, kIndicator, 6, true},
    {Kind::RingMute, "SetRingMute", 4008, kIndicator, 10, kIndicator, 7, true},
    {Kind::DelayDump, "SetDelayDump", 4009, kIndicator, 11, kIndicator, 8, true},
    {Kind::Handset, "SetHandset", 4010, kIndicator, 12, kIndicator, 9, true},
    {Kind::Flag4011, "SetFlag4011", 4011, kIndicator, kNotShown, kIndicator, 10, true},
    {Kind::LineState, "LineState", 4012, kLineState, 14, kLineState, 11, true},
    {Kind::SeizeLine, "SeizeLine", 4013, kSeize, 15, kSeize, 12, false},
    {Kind::RingLine, "RingLine", 4014, kCaller, 16, kCaller, 13, false},
    {Kind::DropLine, "DropLine", 4015, kCaller, 17, kCaller, 14, false},
    {Kind::AnswerLine, "AnswerLine", 4016, kCallerAt, 18, kCallerAt, 15, false},
    {Kind::SelectLine, "SelectLine", 4017, kCallerAt, 19, kCallerAt, 16, false},
    {Kind::DialKey, "DialKey", 4018, Fields(Field::Key), 20, Fields(Field::Key), 17, false},
    {Kind::Notify4019, "Notify4019", 4019, None(), kNotShown, None(), 18, false},
    {Kind::Text, "Text", 4021, kText, 21, kText, 20, false},
}};

// RowOf indexes kRows by the kind's numeric value, so the row at index i must carry kind i.
// Checking this at compile time makes a row added out of order fail the build, instead of RowOf
// returning another kind's row.
constexpr bool RowsFollowTheKinds() {
    for (size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<size_t>(kRows[i].kind) != i)
            return false;
    }
    return true;
}
static_assert(RowsFollowTheKinds(), "one row for each kind, in the order of the kinds");

// What each field is, in the order of the fields: its tag in a device request, and the member
// that keeps it, a number or a text with the most characters a text carries.
struct FieldTraits {
    // This is the four-character name that MakeTag turns into a record tag. Indicator, Value and
    // Talent all use "ON__" because they carry the same member and differ only in how Received and
    // NumberFits treat it.
    const char* tag;
    // Every entry sets exactly one of number and text. ReadDeviceRequest tests only text, so an
    // entry with both null would dereference a null member pointer.
    int32_t DeviceNotification::*number;
    std::optional<std::string> DeviceNotification::*text;
    // For number fields this is 0, and MostChars returns it unchanged.
    uint32_t mostChars;
};
using N = DeviceNotification;
// Entries are indexed by the NotificationField value, so their order must follow the enum. The
// trailing comments name each entry's field, and the static_assert below checks only the count.
constexpr FieldTraits kFieldTraits[] = {
    {"ON__", &N::on, nullptr, 0},                                    // Indicator
    {"ON__", &N::on, nullptr, 0},                                    // Value
    {"ON__", &N::on, nullptr, 0},                                    // Talent
    {"LINE", &N::line, nullptr, 0},                                  // Line
    {"LINE", &N::line, nullptr, 0},                                  // LineOrConsole
    {"COL_", &N::column, nullptr, 0},                                // Column
    {"STAT", &N::state, nullptr, 0},                                 // State
    {"TIME", &N::time, nullptr, 0},                                  // Time
    {"KEY_", &N::key, nullptr, 0},                                   // Key
    {"TTYP", &N::textType, nullptr, 0},                              // TextType
    {"CLID", nullptr, &N::callerId, device_fields::kCallerIdChars},  // CallerId
    {"TEXT", nullptr, &N::text, device_fields::kTextChars},          // Text
    {"NEW_", nullptr, &N::newShow, device_fields::kShowNameChars},   // NewShow
    {"OLD_", nullptr, &N::oldShow, device_fields::kShowNameChars},   // OldShow
};
// The count is compared with OldShow + 1, which holds only while OldShow stays the last
// enumerator; the order of the entries is not checked.
static_assert(std::size(kFieldTraits) == static_cast<size_t>(Field::OldShow) + 1, "one entry for each field");

// There is no bounds check, so the argument must be one of the declared enumerators.
const FieldTraits& TraitsOf(Field field) { return kFieldTraits[static_cast<size_t>(field)]; }

// A number as the receiver takes it: an indicator is on or off, a key is one character.
int32_t Received(Field field, int32_t value) {
    // A received "ON__" of 5 becomes 1 for Indicator or Talent but stays 5 for Value. A Key keeps
    // only its low byte: with 8-bit chars, 0x141 reads as 0x41 (65), and a byte above 127 becomes
    // negative.
    switch (field) {
    case Field::Indicator:
    case Field::Talent:
        return value != 0 ? 1 : 0;
    case Field::Key:
        return static_cast<signed char>(static_cast<char>(value));
    default:
        return value;
    }
}

bool NumberFits(Field field, int32_t value) {
    using namespace device_fields;
    switch (field) {
    case Field::Line:
        return IsLine(value);
    case Field::LineOrConsole:
        return value == -1 || IsLine(value);
    case Field::Column:
        return IsColumn(value);
    case Field::State:
        return value >= 0 && value <= kMostLineState;
    default:
        return true;
    }
}

}  // namespace

const std::array<NotificationRow, kDeviceNotificationKinds>& NotificationRows() { return kRows; }

// This relies on the order checked by RowsFollowTheKinds. The kind must be below
// kDeviceNotificationKinds, since the array is indexed without a check.
const NotificationRow& RowOf(DeviceNotificationKind kind) { return kRows[static_cast<size_t>(kind)]; }

// This is a linear search over the rows. The request ids in the table are all distinct, so the
// first match is the only one. 4000, 4001 and any id outside the table return null.
const NotificationRow* RowOfRequest(int32_t requestId) {
    for (const NotificationRow& row : kRows) {
        if (row.request == requestId)
            return &row;
    }
    return nullptr;
}

uint32_t MostChars(NotificationField field) { return TraitsOf(field).mostChars; }

int32_t NumberFieldOf(const DeviceNotification& notification, NotificationField field) {
    const auto member = TraitsOf(field).number;
    // For a text field the number member pointer is null, so 0 is returned rather than
    // dereferencing it.
    return member != nullptr ? notification.*member : 0;
}

const std::optional<std::string>* TextFieldOf(const DeviceNotification& notification, NotificationField field) {
    const auto member = TraitsOf(field).text;
    // The returned pointer points into the notification itself, so it is valid only as long as
    // that notification lives.
    return member != nullptr ? &(notification.*member) : nullptr;
}

// Fields go out in the row's hubFields order. Texts are cut by CutText, so a 300-character Text is
// sent as its first 256 characters, and a null text stays null. The CutText temporary lives until
// AddText returns, which keeps the pointer it converts to valid for that call.
void AddDeviceRequestFields(const DeviceNotification& notification, CProxyRequest& request) {
    for (const Field field : RowOf(notification.kind).hubFields) {
        if (const std::optional<std::string>* text = TextFieldOf(notification, field))
            request.AddText(TraitsOf(field).tag,
                            device_fields::CutText(DeviceNotification::TextOf(*text), MostChars(field)));
        else
            request.AddInt(TraitsOf(field).tag, NumberFieldOf(notification, field));
    }
}

// The kind is taken from the row, and each of the row's fields is fetched once by its tag. Numbers
// pass through Received before being stored. Members the row does not list keep their default
// values.
DeviceNotification ReadDeviceRequest(const CMessage& request, const NotificationRow& row) {
    DeviceNotification notification;
    notification.kind = row.kind;
    for (const Field field : row.hubFields) {
        const FieldTraits& traits = TraitsOf(field);
        const uint32_t tag = MakeTag(traits.tag);
        if (traits.text != nullptr)
            notification.*traits.text = DeviceNotification::CopyText(request.GetString(tag));
        else
            notification.*traits.number = Received(field, request.GetInt(tag));
    }
    return notification;
}

// The scan stops at the first field that does not fit. It checks the values as ReadDeviceRequest
// stored them, so an indicator has already been reduced to 1 or 0. A null text fits any field.
bool FieldsFit(const DeviceNotification& notification, const NotificationRow& row) {
    for (const Field field : row.hubFields) {
        const std::optional<std::string>* text = TextFieldOf(notification, field);
        const bool fits = text != nullptr ? device_fields::TextFits(DeviceNotification::TextOf(*text), MostChars(field))
                                          : NumberFits(field, NumberFieldOf(notification, field));
        if (!fits)
            return false;
    }
    return true;
}
