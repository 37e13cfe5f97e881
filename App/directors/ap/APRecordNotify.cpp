// The console messages built as records, field by field in protocol order.
#include "directors/ap/APRecordNotify.h"

#include "directors/DeviceNotifications.h"
#include "directors/ap/APProtocol.h"
#include "foundation/TaggedRecord.h"

using namespace ap;

namespace {

// A list item carries no session number.
void StartItem(CTaggedRecord& record, int32_t id) { record.SetId(static_cast<uint32_t>(id)); }

// The tag of the field in a console message.
uint32_t ConsoleTag(NotificationField field) {
    // Two pairs of fields share a tag: Indicator and Value both go out as ON, and Line and
    // LineOrConsole both go out as LINE.
    switch (field) {
    case NotificationField::Indicator:
    case NotificationField::Value:
        return tag::ON;
    case NotificationField::Talent:
        return tag::TLNT;
    case NotificationField::Line:
    case NotificationField::LineOrConsole:
        return tag::LINE;
    case NotificationField::Column:
        return tag::COL;
    case NotificationField::State:
        return tag::STAT;
    case NotificationField::Time:
        return tag::TIME;
    case NotificationField::Key:
        return tag::KEY;
    case NotificationField::TextType:
        return tag::TTYP;
    case NotificationField::CallerId:
        return tag::CLID;
    case NotificationField::Text:
        return tag::TEXT;
    case NotificationField::NewShow:
        return tag::NEWS;
    case NotificationField::OldShow:
        return tag::OLDS;
    }
    // Reached only for a field value outside the cases above, which then goes out with tag 0.
    return 0;
}

// Adds the field as the notification gives it; false when a text cannot be stored.
bool AddField(CTaggedRecord& record, const DeviceNotification& notification, NotificationField field) {
    // TextFieldOf gives a pointer to the notification's optional text when the field is a text
    // field. A null pointer means a number field, which NumberFieldOf reads instead.
    if (const std::optional<std::string>* text = TextFieldOf(notification, field))
        return record.SetString(ConsoleTag(field), DeviceNotification::TextOf(*text));
    // Only a string store can fail here, so a number field always reports true.
    record.SetInt(ConsoleTag(field), NumberFieldOf(notification, field));
    return true;
}

}  // namespace

// Each show of an enumeration is written as its own item record, with the flags sent as 0 or 1.
// LAST is 1 on the final item so the console knows the list has ended. A failed string store
// returns false before WriteRecord, so a partial item is never written.
bool CAPRecordNotify::EnumerateShowsCallback(const char* show, bool hasPassword, bool active, const char* host,
                                             bool last) {
    CTaggedRecord record;
    // StartItem sets only the message id, so list items carry no session field, unlike the records
    // that StartMessage begins.
    StartItem(record, MSG_SHOW_ITEM);
    if (!record.SetString(tag::SHOW, show))
        return false;
    record.SetInt(tag::PASS, hasPassword ? 1 : 0);
    record.SetInt(tag::ACTV, active ? 1 : 0);
    if (!record.SetString(tag::HOST, host))
        return false;
    record.SetInt(tag::LAST, last ? 1 : 0);
    return WriteRecord(record);
}

bool CAPRecordNotify::EnumerateShowsForHostCallback(const char* show, bool last) {
    CTaggedRecord record;
    // This has the same shape as the show items: one record per show, and LAST marks the end of
    // the list.
    StartItem(record, MSG_HOST_SHOW_ITEM);
    if (!record.SetString(tag::SHOW, show))
        return false;
    record.SetInt(tag::LAST, last ? 1 : 0);
    return WriteRecord(record);
}

// One item per host, with LAST set on the final one.
bool CAPRecordNotify::EnumerateHostsCallback(const char* host, bool last) {
    CTaggedRecord record;
    StartItem(record, MSG_HOST_ITEM);
    if (!record.SetString(tag::HOST, host))
        return false;
    record.SetInt(tag::LAST, last ? 1 : 0);
    return WriteRecord(record);
}

// Director items are the only list items begun with StartMessage, so each one carries the session
// that asked for the list.
bool CAPRecordNotify::EnumerateDirectorsCallback(int32_t session, const char* director, bool talent, bool free,
                                                 bool last) {
    CTaggedRecord record;
    StartMessage(record, MSG_DIRECTOR_ITEM, session);
    if (!record.SetString(tag::DNAM, director))
        return false;
    record.SetInt(tag::TLNT, talent ? 1 : 0);
    record.SetInt(tag::FREE, free ? 1 : 0);
    record.SetInt(tag::LAST, last ? 1 : 0);
    return WriteRecord(record);
}

// This tells the session how many lines and hybrids the show has.
bool CAPRecordNotify::SendShowInfo(int32_t session, int32_t lines, int32_t hybrids) {
    CTaggedRecord record;
    StartMessage(record, MSG_SHOW_INFO, session);
    record.SetInt(tag::NLIN, lines);
    record.SetInt(tag::NHYB, hybrids);
    return WriteRecord(record);
}

// RowOf maps the notification's kind to its console message and to the fields that message
// carries.
bool CAPRecordNotify::SendNotification(int32_t session, const DeviceNotification& notification) {
    const NotificationRow& row = RowOf(notification.kind);
    // A kind with no console form is skipped but reports success, so it does not end the
    // connection.
    if (row.consoleMessage == kNotShown)
        return true;
    CTaggedRecord record;
    StartMessage(record, row.consoleMessage, session);
    // Fields are added in the row's consoleFields order. The first field that cannot be stored
    // abandons the whole message, and nothing is written.
    for (const NotificationField field : row.consoleFields) {
        if (!AddField(record, notification, field))
            return false;
    }
    return WriteRecord(record);
}
