// The server side of the device requests: each id reaches its device operation with its fields,
// fields that do not fit a console are refused, other ids are ignored.
#include "RecordingDevice.h"

#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "testing/CaseNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace directors_test {
namespace {

// One field of a request, set under the tag made from its four characters: a non-null text makes
// it a string field and value is then unused, otherwise value is set as an integer.
struct Field {
    const char* tag;
    int32_t value;
    const char* text;
};

// expected is the single call text the recording device should hold after the dispatch; the fields
// are set in the listed order.
struct RequestCase {
    int32_t id;
    std::vector<Field> fields;
    const char* expected;  // nullptr: nothing reaches the device
};

// A string the message itself will not take fails the case here, so a refused long text below is
// refused by the device's dispatch and not lost while the request is built.
CMessage MakeRequest(const RequestCase& test) {
    CMessage request(16, 16);
    request.SetId(static_cast<uint32_t>(test.id));
    for (const Field& field : test.fields) {
        if (field.text != nullptr)
            EXPECT_TRUE(request.SetString(MakeTag(field.tag), field.text));
        else
            request.SetInt(MakeTag(field.tag), field.value);
    }
    return request;
}

class DirDeviceRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(DirDeviceRequestTest, ReachesTheDeviceOperationOrIsRefused) {
    auto* device = new RecordingDevice();
    CMessage request = MakeRequest(GetParam());
    device->Dispatch(request);
    const std::vector<std::string> calls = device->Take();
    // The text after << is only built when the check fails, that is when calls is not empty, so
    // front() always has an element to show.
    if (GetParam().expected == nullptr)
        EXPECT_TRUE(calls.empty()) << calls.front();
    else
        EXPECT_EQ(calls, std::vector<std::string>{GetParam().expected});
    device->Release();
}

// The refused cases use these lengths: a 65-character caller id or old show name is refused, and
// so is a 257-character text.
const std::string kLongCallerId(65, 'c');
const std::string kLongText(257, 't');

INSTANTIATE_TEST_SUITE_P(
    Requests, DirDeviceRequestTest,
    ::testing::Values(
        RequestCase{4002, {{"ON__", 1, nullptr}}, "mode 1"}, RequestCase{4003, {{"ON__", 5, nullptr}}, "speaker 1"},
        RequestCase{4004, {{"ON__", 5, nullptr}}, "record 5"}, RequestCase{4005, {{"ON__", 1, nullptr}}, "busyall 1"},
        RequestCase{4006, {}, "transfer 0"}, RequestCase{4007, {{"ON__", 1, nullptr}}, "mute 1"},
        RequestCase{4008, {{"ON__", 1, nullptr}}, "ringmute 1"},
        RequestCase{4009, {{"ON__", 1, nullptr}}, "delaydump 1"},
        RequestCase{4010, {{"ON__", 1, nullptr}}, "handset 1"}, RequestCase{4011, {{"ON__", 1, nullptr}}, "flag4011 1"},
        RequestCase{4012,
                    {{"LINE", 3, nullptr}, {"COL_", 1, nullptr}, {"STAT", 0x0301, nullptr}, {"TIME", 7, nullptr}},
                    "state 3 1 0x0301 7"},
        RequestCase{4013, {{"LINE", 2, nullptr}, {"COL_", 0, nullptr}}, "seize 2 0"},
        RequestCase{4014, {{"CLID", 0, "5551234"}, {"LINE", 4, nullptr}}, "ring 5551234 4"},
        RequestCase{4015, {{"LINE", 4, nullptr}}, "drop <none> 4"},
        RequestCase{4016, {{"CLID", 0, "100"}, {"LINE", 1, nullptr}, {"COL_", 2, nullptr}}, "answer 100 1 2"},
        RequestCase{4017, {{"CLID", 0, "100"}, {"LINE", 23, nullptr}, {"COL_", 3, nullptr}}, "select 100 23 3"},
        RequestCase{4018, {{"KEY_", -93, nullptr}}, "key -93"}, RequestCase{4019, {}, "notify4019"},
        RequestCase{4020, {{"OLD_", 0, "Morning"}, {"NEW_", 0, "Evening"}}, "show Evening Morning"},
        RequestCase{4021, {{"TTYP", 2, nullptr}, {"TEXT", 0, "hello"}, {"LINE", -1, nullptr}}, "text 2 hello -1"},
        // Ids outside the device requests are ignored.
        RequestCase{4022, {{"ON__", 1, nullptr}}, nullptr}, RequestCase{3999, {}, nullptr},
        // Fields that do not fit a console are refused.
        RequestCase{4012, {{"LINE", 24, nullptr}, {"COL_", 0, nullptr}}, nullptr},
        RequestCase{4012, {{"LINE", -1, nullptr}}, nullptr},
        RequestCase{4012, {{"LINE", 0, nullptr}, {"COL_", 4, nullptr}}, nullptr},
        RequestCase{4012, {{"LINE", 0, nullptr}, {"STAT", 0x10000, nullptr}}, nullptr},
        RequestCase{4013, {{"LINE", 0, nullptr}, {"COL_", -2, nullptr}}, nullptr},
        RequestCase{4014, {{"CLID", 0, kLongCallerId.c_str()}, {"LINE", 0, nullptr}}, nullptr},
        RequestCase{4017, {{"CLID", 0, "1"}, {"LINE", 99, nullptr}}, nullptr},
        RequestCase{4020, {{"OLD_", 0, kLongCallerId.c_str()}}, nullptr},
        RequestCase{4021, {{"TEXT", 0, kLongText.c_str()}}, nullptr},
        RequestCase{4021, {{"TEXT", 0, "x"}, {"LINE", 30, nullptr}}, nullptr}),
    [](const auto& info) { return testing_support::CaseName(info.index, "request " + std::to_string(info.param.id)); });

}  // namespace
}  // namespace directors_test

namespace directors_test {
namespace {

// A record may repeat a tag, and successive reads of a repeated tag need not give the same field:
// what reaches the device must still be what was checked.
TEST(DirDeviceRequestTest, ARecordThatRepeatsItsTagsCannotSlipAnUncheckedLinePast) {
    // Appends one integer field in wire form: the four tag bytes, a type byte of 1, then the value
    // most significant byte first, so 30 becomes 00 00 00 1E.
    auto tagged = [](std::vector<uint8_t>& bytes, const char* tag, int32_t value) {
        bytes.insert(bytes.end(), tag, tag + 4);
        bytes.push_back(1);  // an integer
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    };
    std::vector<uint8_t> bytes = {0x00, 0x00, 0x0F, 0xAC, 0x00, 0x04};  // id 4012, four fields
    tagged(bytes, "LINE", 2);
    tagged(bytes, "LINE", 30);
    tagged(bytes, "COL_", 0);
    tagged(bytes, "COL_", 9);
    CMessage request(16, 16);
    // Parse must use every byte, so the request really holds all four fields.
    ASSERT_EQ(request.Parse(bytes.data(), bytes.size()), bytes.size());
    auto* device = new RecordingDevice();
    // Dispatching the same request several times gives a read that differs between the check and
    // the use several chances to show.
    for (int i = 0; i < 4; ++i)
        device->Dispatch(request);
    // A refused dispatch records nothing, so any number of calls may come back; each one that does
    // must carry a line and column inside the bounds the refused cases above show.
    for (const std::string& call : device->Take()) {
        int line = -1;
        int column = -1;
        ASSERT_EQ(std::sscanf(call.c_str(), "state %d %d", &line, &column), 2) << call;
        EXPECT_TRUE(line >= 0 && line < 24 && column >= 0 && column < 4) << call;
    }
    device->Release();
}

}  // namespace
}  // namespace directors_test
