// The test director device: each operation becomes one datagram to 127.0.0.1 on the link's port,
// with its message id and fields and the hub's "HOST", "DEST" and the device's "DIR"; texts are cut
// to a console's fields, and device requests from other hubs are dropped.
#include "directors/CallDirDeviceTest.h"
#include "directors/TestDeviceLink.h"

#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "objects/directory/HostIdentity.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace directors_test {
namespace {

using Kind = DeviceNotificationKind;

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kWaitMs = 5000;

// A UDP socket on 127.0.0.1 that the process link sends to.
class Receiver {
public:
    // Binding the loopback address to port 0 lets the system choose a free port, which is then
    // read back. If the bind or the read-back fails, m_nPort stays 0, and SetUp rejects that.
    Receiver() {
        static_cast<void>(platform::SocketsStartup(0x0101));
        m_socket = platform::OpenSocket(platform::SocketKind::Datagram);
        if (platform::BindSocket(m_socket, platform::MakeSockAddrIn(kLoopback, 0)) != 0)
            return;
        platform::SockAddrIn bound;
        if (platform::GetLocalAddress(m_socket, &bound) == 0)
            m_nPort = platform::HostToNet16(bound.port);
    }
    ~Receiver() {
        platform::CloseSocket(m_socket);
        platform::SocketsCleanup();
    }
    uint16_t Port() const { return m_nPort; }
    // The next datagram as a record; false when none comes within the bound.
    bool Next(CTaggedRecord& record) {
        uint8_t buffer[9000];
        if (platform::WaitReadable(m_socket, kWaitMs) != 1)
            return false;
        const int length = platform::ReceiveDatagram(m_socket, nullptr, buffer, sizeof buffer);
        return length > 0 && record.Parse(buffer, static_cast<size_t>(length)) == static_cast<size_t>(length);
    }

private:
    platform::SocketHandle m_socket = platform::kInvalidSocket;
    uint16_t m_nPort = 0;
};

// A non-null text means the field is compared as a string; otherwise it is compared as the integer
// value.
struct Expected {
    const char* tag;
    int32_t value;
    const char* text;  // for a text field
};

// call drives the device once, and id is the record id expected back. fields lists the fields
// beyond HOST, DEST and DIR, which every record carries.
struct DeviceCase {
    const char* what;
    std::function<void(CCallDirDeviceTest&)> call;
    uint32_t id;
    std::vector<Expected> fields;
};

class TestDeviceTest : public ::testing::Test {
protected:
    // The process link is pointed at this receiver's port before the device exists, so every
    // datagram the device sends arrives here.
    void SetUp() override {
        ASSERT_NE(receiver.Port(), 0);
        ASSERT_TRUE(CTestDeviceLink::ProcessLink().Open(receiver.Port()));
        device = new CCallDirDeviceTest("desk 7");
    }
    void TearDown() override { device->Release(); }

    Receiver receiver;
    CCallDirDeviceTest* device = nullptr;
};

// A 100-character caller id is longer than the console's field, so the "select" case expects it
// cut to the shorter string shown there.
const std::string kLongCallerId(100, '5');

TEST_F(TestDeviceTest, EachOperationSendsItsRecord) {
    const DeviceCase cases[] = {
        {"talent mode",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Indicator(Kind::Mode, true)); },
         0,
         {{"TLNT", 1, nullptr}, {"PROD", 0, nullptr}}},
        {"producer mode",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Indicator(Kind::Mode, false)); },
         0,
         {{"TLNT", 0, nullptr}, {"PROD", 1, nullptr}}},
        {"show change",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::ShowChange("Evening", "Morning")); },
         1,
         {{"NEW", 0, "Evening"}, {"OLD", 0, "Morning"}}},
        {"speaker",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Indicator(Kind::Speaker, true)); },
         2,
         {{"ON", 1, nullptr}}},
        {"record", [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Record(5)); }, 3, {{"ON", 5, nullptr}}},
        {"busy all",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Indicator(Kind::BusyAll, false)); },
         4,
         {{"ON", 0, nullptr}}},
        {"transfer",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Indicator(Kind::Transfer, true)); },
         5,
         {{"ON", 1, nullptr}}},
        {"mute",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Indicator(Kind::Mute, true)); },
         6,
         {{"ON", 1, nullptr}}},
        {"ring mute",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Indicator(Kind::RingMute, true)); },
         7,
         {{"ON", 1, nullptr}}},
        {"delay dump",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Indicator(Kind::DelayDump, true)); },
         8,
         {{"ON", 1, nullptr}}},
        {"handset",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Indicator(Kind::Handset, true)); },
         9,
         {{"ON", 1, nullptr}}},
        {"flag 4011",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Indicator(Kind::Flag4011, true)); },
         10,
         {{"ON", 1, nullptr}}},
        {"line state",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::LineState(3, 1, 0x0301, 12)); },
         11,
         {{"LINE", 3, nullptr}, {"COL", 1, nullptr}, {"STAT", 0x0301, nullptr}, {"TIME", 12, nullptr}}},
        {"seize",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::SeizeLine(2, 0)); },
         12,
         {{"LINE", 2, nullptr}, {"COL", 0, nullptr}}},
        {"ring",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Caller(Kind::RingLine, "5551234", 4)); },
         13,
         {{"CLID", 0, "5551234"}, {"LINE", 4, nullptr}}},
        {"drop without caller id",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Caller(Kind::DropLine, nullptr, 4)); },
         14,
         {{"CLID", 0, ""}, {"LINE", 4, nullptr}}},
        {"answer",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Caller(Kind::AnswerLine, "100", 1, 2)); },
         15,
         {{"CLID", 0, "100"}, {"LINE", 1, nullptr}, {"COL", 2, nullptr}}},
        {"select with a caller id longer than the field",
         [](CCallDirDeviceTest& d) {
             d.Notify(DeviceNotification::Caller(Kind::SelectLine, kLongCallerId.c_str(), 0, 0));
         },
         16,
         {{"CLID", 0, "5555555555555555555555555555555555555555555555555555555555555555"},
          {"LINE", 0, nullptr},
          {"COL", 0, nullptr}}},
        {"a key above 127 goes negative",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::DialKey(static_cast<char>(0xA3))); },
         17,
         {{"KEY", -93, nullptr}}},
        {"notify 4019", [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Signal(Kind::Notify4019)); }, 18, {}},
        {"law", [](CCallDirDeviceTest& d) { d.SetLaw(2); }, 19, {{"LAW", 2, nullptr}}},
        {"text",
         [](CCallDirDeviceTest& d) { d.Notify(DeviceNotification::Text(4, "on air in 5", 7)); },
         20,
         {{"TTYP", 4, nullptr}, {"TEXT", 0, "on air in 5"}, {"LINE", 7, nullptr}}},
    };
    // Both HOST and DEST must equal this hub's own id.
    const int32_t host = static_cast<int32_t>(GetHostId());
    for (const DeviceCase& test : cases) {
        SCOPED_TRACE(test.what);
        test.call(*device);
        CTaggedRecord record;
        ASSERT_TRUE(receiver.Next(record));
        EXPECT_EQ(record.GetId(), test.id);
        EXPECT_EQ(record.GetInt(MakeTag("HOST")), host);
        EXPECT_EQ(record.GetInt(MakeTag("DEST")), host);
        EXPECT_STREQ(record.GetString(MakeTag("DIR")), "desk 7");
        // Three fields on top of the case's own, so "notify 4019", with no fields of its own, must
        // arrive with exactly HOST, DEST and DIR.
        EXPECT_EQ(record.GetFieldCount(), test.fields.size() + 3);
        for (const Expected& field : test.fields) {
            if (field.text != nullptr)
                EXPECT_STREQ(record.GetString(MakeTag(field.tag)), field.text) << field.tag;
            else
                EXPECT_EQ(record.GetInt(MakeTag(field.tag)), field.value) << field.tag;
        }
    }
}

// Request 4005 is dispatched to the device directly. The next datagram must be the mute (id 6)
// posted afterwards, which shows the dispatch sent nothing.
TEST_F(TestDeviceTest, DeviceRequestsFromOtherHubsAreDropped) {
    CMessage request(16, 16);
    request.SetId(4005);
    request.SetInt(MakeTag("ON__"), 1);
    device->Dispatch(request);
    device->Notify(DeviceNotification::Indicator(Kind::Mute, true));
    CTaggedRecord record;
    ASSERT_TRUE(receiver.Next(record));
    EXPECT_EQ(record.GetId(), 6u);
}

}  // namespace
}  // namespace directors_test
