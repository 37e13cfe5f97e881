// The one table of the notifications a director gives its devices. For each kind: its name; the
// request that carries it to a device of another hub (4002 to 4021) and that request's fields in
// wire order; the console message that shows it (its number in the console protocol) and that
// message's fields in wire order; the test device's message number; and whether a newer one makes
// an older one still queued for a console needless. The proxy of another hub's device, the server
// side of a device, the test device, a console session's queue and its encoder all read it, so
// that a new notification is one row here and its handling where it is shown.
#pragma once

#include "directors/DeviceRequests.h"
#include "objects/interfaces/DeviceNotification.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class CMessage;
class CProxyRequest;

// A field of a notification on a wire, named for the member it carries and for what the receiver
// checks of it.
enum class NotificationField : uint8_t {
    Indicator,      // on, 1 or 0
    Value,          // on, the value unchanged
    Talent,         // on, of the mode: 1 for talent
    Line,           // a line a console shows
    LineOrConsole,  // a line a console shows, or -1 for the whole console
    Column,
    State,
    Time,
    Key,
    TextType,
    CallerId,
    Text,
    NewShow,
    OldShow,
};

// Up to four fields, in wire order.
struct NotificationFields {
    uint8_t count = 0;
    std::array<NotificationField, 4> fields{};

    const NotificationField* begin() const { return fields.data(); }
    const NotificationField* end() const { return fields.data() + count; }
};

struct NotificationRow {
    DeviceNotificationKind kind;
    const char* name;
    int32_t request;
    NotificationFields hubFields;
    // The console protocol's message id, or kNotShown for a kind a console does not show.
    int32_t consoleMessage;
    // The fields a console's message carries, and the test device's mirror of it.
    NotificationFields consoleFields;
    // The test device's message number.
    uint32_t testMessage;
    // Whether a newer one of the same kind, line and column makes an older one still queued
    // needless (it carries a state, not an event).
    bool isState;
};

inline constexpr int32_t kNotShown = -1;

// The rows, in the order of the kinds.
const std::array<NotificationRow, kDeviceNotificationKinds>& NotificationRows();
const NotificationRow& RowOf(DeviceNotificationKind kind);
// The row of a device request id; null for an id that carries no notification.
const NotificationRow* RowOfRequest(int32_t requestId);

// The longest text a console shows in the field; 0 for a field that is no text.
uint32_t MostChars(NotificationField field);
// The field of the notification as a number (texts are not numbers: 0).
int32_t NumberFieldOf(const DeviceNotification& notification, NotificationField field);
// The member of the notification a text field names; null for a field that is no text.
const std::optional<std::string>* TextFieldOf(const DeviceNotification& notification, NotificationField field);

// Adds the fields of the notification to the request of its row for another hub's device, in wire
// order, texts cut to what a console shows.
void AddDeviceRequestFields(const DeviceNotification& notification, CProxyRequest& request);
// The notification a device request of the row carries, each field read once from the record so
// that what is checked is what is carried out even when a record repeats a tag. A missing number
// reads as 0; an indicator reads as 1 or 0 and a key as the character it names.
DeviceNotification ReadDeviceRequest(const CMessage& request, const NotificationRow& row);
// Whether the line, column, state and texts of the notification are those a console can show.
bool FieldsFit(const DeviceNotification& notification, const NotificationRow& row);
