// CCallDirDeviceTest: the records a test device sends for each notification.
#include "directors/CallDirDeviceTest.h"

#include "directors/DeviceNotifications.h"
#include "directors/DeviceRequests.h"
#include "directors/TestDeviceLink.h"
#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"

TRACE_MODULE_OF(trace_modules::kCallDirDeviceTest);

using device_fields::CutText;

namespace {

// The message a test program's law travels in; the notifications' numbers are in their table.
constexpr uint32_t kLawMessage = 19;

// A record of the message with its fields added by the caller.
class Record {
public:
    explicit Record(uint32_t id) { m_record.SetId(id); }
    Record& Int(const char* tag, int32_t value) {
        m_record.SetInt(MakeTag(tag), value);
        return *this;
    }
    Record& Text(const char* tag, const char* text, uint32_t most) {
        if (!m_record.SetString(MakeTag(tag), CutText(text != nullptr ? text : "", most)))
            TRACE_ERROR("CCallDirDeviceTest: Unable to add %s!\n", tag);
        return *this;
    }
    CMessage& Get() { return m_record; }

private:
    CMessage m_record{16, 16};
};

// The tag of the field in a test device's record.
const char* TestTag(NotificationField field) {
    switch (field) {
    case NotificationField::Indicator:
    case NotificationField::Value:
        return "ON";
    case NotificationField::Talent:
        return "TLNT";
    case NotificationField::Line:
    case NotificationField::LineOrConsole:
        return "LINE";
    case NotificationField::Column:
        return "COL";
    case NotificationField::State:
        return "STAT";
    case NotificationField::Time:
        return "TIME";
    case NotificationField::Key:
        return "KEY";
    case NotificationField::TextType:
        return "TTYP";
    case NotificationField::CallerId:
        return "CLID";
    case NotificationField::Text:
        return "TEXT";
    case NotificationField::NewShow:
        return "NEW";
    case NotificationField::OldShow:
        return "OLD";
    }
    return "";
}

// Adds the field; a missing text goes as the empty text, and the mode also goes the other way
// round, as whether the position is a producer's.
void AddField(Record& record, const DeviceNotification& notification, NotificationField field) {
    if (const std::optional<std::string>* text = TextFieldOf(notification, field)) {
        record.Text(TestTag(field), DeviceNotification::TextOf(*text), MostChars(field));
        return;
    }
    const int32_t number = NumberFieldOf(notification, field);
    record.Int(TestTag(field), number);
    if (field == NotificationField::Talent)
        record.Int("PROD", number != 0 ? 0 : 1);
}

}  // namespace

CCallDirDeviceTest::CCallDirDeviceTest(const char* name) : CDirDevice(name) {}

void CCallDirDeviceTest::Send(CTaggedRecord& record) {
    // This hub's id, not the object's (0 for an object of this hub).
    const int32_t host = static_cast<int32_t>(::GetHostId());
    record.SetInt(MakeTag("HOST"), host);
    record.SetInt(MakeTag("DEST"), host);
    const CRefString name = GetName();
    if (!record.SetString(MakeTag("DIR"), name))
        TRACE_ERROR("CCallDirDeviceTest: Unable to add the name!\n");
    static_cast<void>(CTestDeviceLink::ProcessLink().SendRecord(record));
}

void CCallDirDeviceTest::Notify(const DeviceNotification& notification) {
    const NotificationRow& row = RowOf(notification.kind);
    Record record(row.testMessage);
    for (const NotificationField field : row.consoleFields)
        AddField(record, notification, field);
    Send(record.Get());
}

void CCallDirDeviceTest::ServeNotification(const DeviceNotification& notification) {
    if (notification.kind == DeviceNotificationKind::Text)
        Notify(notification);
}

void CCallDirDeviceTest::SetLaw(int32_t law) { Send(Record(kLawMessage).Int("LAW", law).Get()); }
