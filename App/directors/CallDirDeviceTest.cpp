// CCallDirDeviceTest: the records a test device sends for each operation.
#include "directors/CallDirDeviceTest.h"

#include "directors/DeviceRequests.h"
#include "directors/TestDeviceLink.h"
#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"

TRACE_MODULE_OF(trace_modules::kCallDirDeviceTest);

using device_fields::CutText;

namespace {

enum TestDeviceMessage : uint32_t {
    kModeMessage = 0,
    kShowChangeMessage = 1,
    kSpeakerMessage = 2,
    kRecordMessage = 3,
    kBusyAllMessage = 4,
    kTransferMessage = 5,
    kMuteMessage = 6,
    kRingMuteMessage = 7,
    kDelayDumpMessage = 8,
    kHandsetMessage = 9,
    kFlag4011Message = 10,
    kLineStateMessage = 11,
    kSeizeLineMessage = 12,
    kRingLineMessage = 13,
    kDropLineMessage = 14,
    kAnswerLineMessage = 15,
    kSelectLineMessage = 16,
    kDialKeyMessage = 17,
    kNotify4019Message = 18,
    kLawMessage = 19,
    kTextMessage = 20,
};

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

void CCallDirDeviceTest::SendFlag(int32_t id, bool on) {
    Send(Record(static_cast<uint32_t>(id)).Int("ON", on ? 1 : 0).Get());
}

void CCallDirDeviceTest::SetMode(bool on) {
    Send(Record(kModeMessage).Int("TLNT", on ? 1 : 0).Int("PROD", on ? 0 : 1).Get());
}
void CCallDirDeviceTest::SetSpeaker(bool on) { SendFlag(kSpeakerMessage, on); }
void CCallDirDeviceTest::SetRecord(int32_t value) { Send(Record(kRecordMessage).Int("ON", value).Get()); }
void CCallDirDeviceTest::SetBusyAll(bool on) { SendFlag(kBusyAllMessage, on); }
void CCallDirDeviceTest::SetTransfer(bool on) { SendFlag(kTransferMessage, on); }
void CCallDirDeviceTest::SetMute(bool on) { SendFlag(kMuteMessage, on); }
void CCallDirDeviceTest::SetRingMute(bool on) { SendFlag(kRingMuteMessage, on); }
void CCallDirDeviceTest::SetDelayDump(bool on) { SendFlag(kDelayDumpMessage, on); }
void CCallDirDeviceTest::SetHandset(bool on) { SendFlag(kHandsetMessage, on); }
void CCallDirDeviceTest::SetFlag4011(bool on) { SendFlag(kFlag4011Message, on); }

void CCallDirDeviceTest::LineState(int32_t line, int32_t column, int32_t state, int32_t time) {
    Send(Record(kLineStateMessage).Int("LINE", line).Int("COL", column).Int("STAT", state).Int("TIME", time).Get());
}

void CCallDirDeviceTest::SeizeLine(int32_t line, int32_t column) {
    Send(Record(kSeizeLineMessage).Int("LINE", line).Int("COL", column).Get());
}

void CCallDirDeviceTest::RingLine(const char* callerId, int32_t line) {
    Send(Record(kRingLineMessage).Text("CLID", callerId, device_fields::kCallerIdChars).Int("LINE", line).Get());
}

void CCallDirDeviceTest::DropLine(const char* callerId, int32_t line) {
    Send(Record(kDropLineMessage).Text("CLID", callerId, device_fields::kCallerIdChars).Int("LINE", line).Get());
}

void CCallDirDeviceTest::AnswerLine(const char* callerId, int32_t line, int32_t column) {
    Send(Record(kAnswerLineMessage)
             .Text("CLID", callerId, device_fields::kCallerIdChars)
             .Int("LINE", line)
             .Int("COL", column)
             .Get());
}

void CCallDirDeviceTest::SelectLine(const char* callerId, int32_t line, int32_t column) {
    Send(Record(kSelectLineMessage)
             .Text("CLID", callerId, device_fields::kCallerIdChars)
             .Int("LINE", line)
             .Int("COL", column)
             .Get());
}

void CCallDirDeviceTest::DialKey(char key) {
    Send(Record(kDialKeyMessage).Int("KEY", static_cast<signed char>(key)).Get());
}

void CCallDirDeviceTest::Notify4019() { Send(Record(kNotify4019Message).Get()); }

void CCallDirDeviceTest::ShowChange(const char* newShow, const char* oldShow) {
    Send(Record(kShowChangeMessage)
             .Text("NEW", newShow, device_fields::kShowNameChars)
             .Text("OLD", oldShow, device_fields::kShowNameChars)
             .Get());
}

void CCallDirDeviceTest::Text(int32_t textType, const char* text, int32_t line) {
    Send(Record(kTextMessage)
             .Int("TTYP", textType)
             .Text("TEXT", text, device_fields::kTextChars)
             .Int("LINE", line)
             .Get());
}

void CCallDirDeviceTest::SetLaw(int32_t law) { Send(Record(kLawMessage).Int("LAW", law).Get()); }
