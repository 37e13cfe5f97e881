// Tests of the application's pooled messages: what each setter fills and what it leaves.
#include "objects/interfaces/ApplicationMessages.h"
#include "objects/interfaces/PhoneLineBase.h"
#include "objects/interfaces/tests/CallHandlingFakes.h"

#include <gtest/gtest.h>

namespace {

using test_objects::FakePhoneLine;

// Accepts every message; the setters only need a target address, and none of these tests
// dispatches.
class NullTarget : public CMsgTarget {
public:
    bool Dispatch(CAppMsg*) override { return true; }
};

// Pins the type code that each message class reports, so a changed code shows up here.
TEST(ApplicationMessagesTest, EachClassHasItsTypeCode) {
    EXPECT_EQ(CAppButtonMsg().GetType(), 0);
    EXPECT_EQ(CPhLineEventMsg().GetType(), 4);
    EXPECT_EQ(CStudioLineMsg().GetType(), 7);
    EXPECT_EQ(CUpdateHostMsg().GetType(), 8);
    EXPECT_EQ(CRequestMsg().GetType(), 9);
    EXPECT_EQ(CLMBindMsg().GetType(), 12);
}

TEST(ApplicationMessagesTest, ButtonSettersFillTheirMembersAndKeepTheOthers) {
    NullTarget target;
    CAppButtonMsg message;
    // SetLineCol fills the id, target, line and column in one call.
    message.SetLineCol(&target, 1005, 3, 2);
    EXPECT_EQ(message.GetId(), 1005);
    EXPECT_EQ(message.GetTarget(), &target);
    EXPECT_EQ(message.GetLine(), 3);
    EXPECT_EQ(message.GetColumn(), 2);

    // A reused message filled with SetText keeps the column of its previous use.
    message.SetText(&target, 1023, 7, CRefString("hello"), 5);
    // In SetText the 7 goes into the second value and the last argument, 5, goes into the line.
    EXPECT_EQ(message.GetId(), 1023);
    EXPECT_EQ(message.GetLine(), 5);
    EXPECT_EQ(message.GetColumn(), 2);
    EXPECT_STREQ(message.GetText(), "hello");
    EXPECT_EQ(message.GetSecondValue(), 7u);

    // SetCol resets the line to -1 rather than keeping the 5 from SetText.
    message.SetCol(&target, 1006, 4);
    EXPECT_EQ(message.GetLine(), -1);
    EXPECT_EQ(message.GetColumn(), 4);
    // SetHandset sets the id to 1010 itself and resets the column to -1.
    message.SetHandset(&target, 1);
    EXPECT_EQ(message.GetId(), 1010);
    EXPECT_EQ(message.GetColumn(), -1);
    EXPECT_EQ(message.GetHandsetState(), 1u);
    message.SetValue1002(&target, 9);
    EXPECT_EQ(message.GetId(), 1002);
    EXPECT_EQ(message.GetValue(), 9u);
    // SetId changes only the target and id, so the text from SetText is still there.
    message.SetId(&target, 1008);
    EXPECT_EQ(message.GetId(), 1008);
    EXPECT_STREQ(message.GetText(), "hello");
    // With an empty studio handle, SetStudioEvent still sets id 1001 and resets the line to -1.
    message.SetStudioEvent(&target, HStudio());
    EXPECT_EQ(message.GetId(), 1001);
    EXPECT_EQ(message.GetLine(), -1);
}

TEST(ApplicationMessagesTest, APhoneLineEventKeepsTheLineThroughItsInterface) {
    // The body starts with one reference from new, the handle adds a second, and Release drops the
    // creator's, leaving one.
    auto* line = new FakePhoneLine(false);
    const HNetObj lineObject(line);
    line->Release();
    NullTarget target;
    CPhLineEventMsg message;
    // The event 6 set here must survive the SetFromPhoneLine call that follows with the same id.
    message.SetEvent(&target, 1017, 6);
    message.SetFromPhoneLine(&target, 1017, HPhoneLine(lineObject));
    EXPECT_EQ(message.GetEvent(), 6);
    EXPECT_EQ(message.GetLine().GetBody(), line);
    // The message's line handle holds one more reference, so the count is 2 and falls back to 1
    // when an empty line replaces it.
    EXPECT_EQ(line->GetRefCount(), 2);
    message.SetLineBase(&target, 1018, HPhoneLineBase());
    EXPECT_FALSE(message.GetLine().IsValid());
    EXPECT_EQ(line->GetRefCount(), 1);
}

TEST(ApplicationMessagesTest, StudioLineSettersFillTheirOwnValues) {
    NullTarget target;
    CStudioLineMsg message;
    message.SetNumberParams(&target, CPhoneNumber("5551234"), 2, 3, 1030);
    // SetParams sets value 3 and the id but keeps the number and values 1 and 2; the number reads
    // back reversed, "4321555" for "5551234".
    message.SetParams(&target, HPhoneLineBase(), 4, 1031);
    EXPECT_EQ(message.GetId(), 1031);
    EXPECT_STREQ(message.GetNumber(), "4321555");
    EXPECT_EQ(message.GetValue1(), 2u);
    EXPECT_EQ(message.GetValue2(), 3u);
    EXPECT_EQ(message.GetValue3(), 4u);
}

TEST(ApplicationMessagesTest, ARequestMessageCopiesTheRequestWithItsReplyHeader) {
    CMessage request(16, 16);
    request.SetId(2000);
    request.SetInt(MakeTag("POS_"), 3);
    request.SetReplyHeader(0x0A000002, 7002, 5, 77);
    NullTarget target;
    CRequestMsg message;
    message.SetRequest(&target, 1030, request);
    // Changing the request afterwards leaves POS_ at 3 in the message, so the message holds its
    // own copy, reply header included.
    request.SetInt(MakeTag("POS_"), 9);
    EXPECT_EQ(message.GetRequest().GetId(), 2000u);
    EXPECT_EQ(message.GetRequest().GetInt(MakeTag("POS_")), 3);
    EXPECT_EQ(message.GetRequest().GetReplyAddress(), 0x0A000002u);
    EXPECT_EQ(message.GetRequest().GetReplyWord1(), 7002);
    EXPECT_EQ(message.GetRequest().GetReplyWord2(), 5);
    EXPECT_EQ(message.GetRequest().GetReplyDword(), 77u);
}

TEST(ApplicationMessagesTest, HostUpdatesAndBindsCarryTheirPayload) {
    NullTarget target;
    CUpdateHostMsg update;
    EXPECT_EQ(update.GetEndpoint(), CHostEndpoint());
    update.SetUpdate(&target, 0x0A000002, CHostEndpoint(0x0A000002, 7001), 12);
    // SetUpdate leaves the id at 0; only the host id, endpoint and version are filled.
    EXPECT_EQ(update.GetId(), 0);
    EXPECT_EQ(update.GetHostId(), 0x0A000002u);
    EXPECT_EQ(update.GetVersion(), 12u);
    EXPECT_EQ(update.GetEndpoint(), CHostEndpoint(0x0A000002, 7001));

    auto* line = new FakePhoneLine(false);
    const HNetObj object(line);
    line->Release();
    CLMBindMsg bind;
    // A false flag makes IsBind false, and the id stays 0 for binds as for unbinds.
    bind.SetBind(&target, object, false);
    EXPECT_EQ(bind.GetId(), 0);
    EXPECT_FALSE(bind.IsBind());
    EXPECT_EQ(bind.GetObject(), object);
    bind.SetBind(&target, object, true);
    EXPECT_TRUE(bind.IsBind());
}

}  // namespace
