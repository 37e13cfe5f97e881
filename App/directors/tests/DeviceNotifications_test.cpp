// The notification table walked row by row: each kind goes out as the proxy of another hub's
// device sends it, with the request id and the tags in the order other hubs expect, crosses the
// wire, and reaches the far device as the same notification, its texts cut to what a console
// shows and the fields its kind does not carry left out.
#include "directors/DeviceNotifications.h"

#include "directors/DirDevice.h"
#include "foundation/Message.h"
#include "objects/directory/ProxyRequest.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace directors_test {
namespace {

// The requests as other hubs know them: id and tags in wire order.
const std::map<int32_t, std::vector<std::string>> kWireLayouts = {
    {4002, {"ON__"}},
    {4003, {"ON__"}},
    {4004, {"ON__"}},
    {4005, {"ON__"}},
    {4006, {"ON__"}},
    {4007, {"ON__"}},
    {4008, {"ON__"}},
    {4009, {"ON__"}},
    {4010, {"ON__"}},
    {4011, {"ON__"}},
    {4012, {"LINE", "COL_", "STAT", "TIME"}},
    {4013, {"LINE", "COL_"}},
    {4014, {"CLID", "LINE"}},
    {4015, {"CLID", "LINE"}},
    {4016, {"CLID", "LINE", "COL_"}},
    {4017, {"CLID", "LINE", "COL_"}},
    {4018, {"KEY_"}},
    {4019, {}},
    {4020, {"OLD_", "NEW_"}},
    {4021, {"TTYP", "TEXT", "LINE"}},
};

// Keeps the last notification that reached it.
class LastNotificationDevice : public CDirDevice {
public:
    LastNotificationDevice() : CDirDevice("far desk") {}
    void Notify(const DeviceNotification& notification) override {
        m_last = notification;
        ++m_nCount;
    }
    const DeviceNotification& Last() const { return m_last; }
    int Count() const { return m_nCount; }

private:
    DeviceNotification m_last;
    int m_nCount = 0;
};

// Every member set, with texts longer than any console field.
DeviceNotification Everything(DeviceNotificationKind kind) {
    DeviceNotification notification;
    notification.kind = kind;
    notification.on = 1;
    notification.line = 5;
    notification.column = 2;
    notification.state = 0x0301;
    notification.time = 42;
    notification.key = -93;
    notification.textType = 3;
    notification.callerId = std::string(300, 'c');
    notification.text = std::string(300, 't');
    notification.newShow = std::string(300, 'n');
    notification.oldShow = std::string(300, 'o');
    return notification;
}

// The request as the proxy builds it, sent over the wire and read back.
CMessage AcrossTheWire(const DeviceNotification& notification) {
    CProxyRequest request(static_cast<uint32_t>(RowOf(notification.kind).request));
    AddDeviceRequestFields(notification, request);
    const CMessage& sent = request.GetMessage();
    std::vector<uint8_t> bytes(sent.GetWireSize());
    EXPECT_EQ(sent.Serialize(bytes.data(), bytes.size()), bytes.size());
    CMessage received(16, 16);
    EXPECT_NE(received.Parse(bytes.data(), bytes.size()), 0u);
    return received;
}

std::vector<std::string> TagsInOrder(const CMessage& message) {
    std::vector<std::string> tags;
    for (size_t i = 0; i < message.GetFieldCount(); ++i) {
        char text[5];
        EXPECT_TRUE(message.GetTagTextAt(i, text));
        tags.emplace_back(text);
    }
    return tags;
}

// Whether the row's request carries one of the fields.
bool Carries(const NotificationRow& row, std::initializer_list<NotificationField> fields) {
    for (const NotificationField carried : row.hubFields) {
        for (const NotificationField field : fields) {
            if (carried == field)
                return true;
        }
    }
    return false;
}

// A number the row carries arrives as given; one it does not arrives as 0.
int32_t Expected(const NotificationRow& row, std::initializer_list<NotificationField> fields, int32_t given) {
    return Carries(row, fields) ? given : 0;
}

// A text the row carries arrives cut to its field; one it does not arrives as none.
std::optional<std::string> ExpectedText(const NotificationRow& row, NotificationField field,
                                        const std::optional<std::string>& given) {
    if (!Carries(row, {field}))
        return std::nullopt;
    return given->substr(0, MostChars(field));
}

TEST(DeviceNotificationTable, EachKindCrossesToTheFarDeviceAsItWasGiven) {
    std::set<int32_t> requests;
    for (const NotificationRow& row : NotificationRows()) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(requests.insert(row.request).second) << "one kind for each request";
        EXPECT_EQ(RowOfRequest(row.request), &row);
        const DeviceNotification given = Everything(row.kind);
        const CMessage wire = AcrossTheWire(given);
        EXPECT_EQ(static_cast<int32_t>(wire.GetId()), row.request);
        ASSERT_EQ(kWireLayouts.count(row.request), 1u);
        EXPECT_EQ(TagsInOrder(wire), kWireLayouts.at(row.request));

        auto* device = new LastNotificationDevice();
        CMessage request(wire);
        device->Dispatch(request);
        ASSERT_EQ(device->Count(), 1);
        const DeviceNotification& received = device->Last();
        using Field = NotificationField;
        EXPECT_EQ(received.kind, row.kind);
        EXPECT_EQ(received.on, Expected(row, {Field::Indicator, Field::Value, Field::Talent}, given.on));
        EXPECT_EQ(received.line, Expected(row, {Field::Line, Field::LineOrConsole}, given.line));
        EXPECT_EQ(received.column, Expected(row, {Field::Column}, given.column));
        EXPECT_EQ(received.state, Expected(row, {Field::State}, given.state));
        EXPECT_EQ(received.time, Expected(row, {Field::Time}, given.time));
        EXPECT_EQ(received.key, Expected(row, {Field::Key}, given.key));
        EXPECT_EQ(received.textType, Expected(row, {Field::TextType}, given.textType));
        EXPECT_EQ(received.callerId, ExpectedText(row, Field::CallerId, given.callerId));
        EXPECT_EQ(received.text, ExpectedText(row, Field::Text, given.text));
        EXPECT_EQ(received.newShow, ExpectedText(row, Field::NewShow, given.newShow));
        EXPECT_EQ(received.oldShow, ExpectedText(row, Field::OldShow, given.oldShow));
        device->Release();
    }
    EXPECT_EQ(requests.size(), kWireLayouts.size());
    EXPECT_EQ(RowOfRequest(4001), nullptr);
    EXPECT_EQ(RowOfRequest(4022), nullptr);
}

}  // namespace
}  // namespace directors_test
