// Tests of CMessage's reply header and of TMessagePool's reuse order,
// ownership and clean-up.
#include "foundation/Message.h"

#include "foundation/RecordTag.h"
#include "foundation/tests/RuntimeTraceCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each reply-header fault case below must end exactly one captured trace line with this text.
constexpr const char* kAssertLine = "Assert failed!\n";

// A message copied from a tagged record keeps the record's id and fields but starts with zero
// reply words and dword, delivery flag 1 and kind byte 0; the two-number constructor also starts
// with delivery flag 1.
TEST(MessageTest, ConstructionAndCopyFromARecordStartWithoutReplyData) {
    CTaggedRecord record;
    record.SetId(1001);
    ASSERT_TRUE(record.SetInt(MakeTag("PNUM"), 42));
    const CMessage copy(record);
    EXPECT_EQ(copy.GetId(), 1001u);
    EXPECT_EQ(copy.GetInt(MakeTag("PNUM")), 42);
    EXPECT_EQ(copy.GetReplyWord1(), 0u);
    EXPECT_EQ(copy.GetReplyWord2(), 0u);
    EXPECT_EQ(copy.GetReplyDword(), 0u);
    EXPECT_EQ(copy.GetDeliveryFlag(), 1u);
    EXPECT_EQ(copy.GetKindByte(), 0u);
    EXPECT_EQ(CMessage(16, 16).GetDeliveryFlag(), 1u);
}

// The capture takes every line, so the empty check at the end shows that copying the header from a
// request whose header was set, and Assign, write no assertion line.
TEST(MessageTest, AReplyCarriesTheRequestsHeaderAndAssignCopiesBoth) {
    CRuntimeTraceCapture capture({});
    CMessage request;
    request.SetReplyHeader(0x7F000001, 0x1234, 0xABCD, 0xDEADBEEF);
    request.SetId(2006);
    ASSERT_TRUE(request.SetInt(MakeTag("STIX"), 3));

    CMessage reply;
    // Only the reply header travels: the STIX field of the request stays behind, while Assign
    // below copies both the fields and the header.
    reply.CopyReplyHeader(&request);
    EXPECT_EQ(reply.GetReplyAddress(), 0x7F000001u);
    EXPECT_EQ(reply.GetReplyWord1(), 0x1234u);
    EXPECT_EQ(reply.GetReplyWord2(), 0xABCDu);
    EXPECT_EQ(reply.GetReplyDword(), 0xDEADBEEFu);
    EXPECT_FALSE(reply.HasField(MakeTag("STIX")));

    CMessage assigned;
    assigned.Assign(request);
    EXPECT_EQ(assigned.GetReplyDword(), 0xDEADBEEFu);
    EXPECT_EQ(assigned.GetId(), 2006u);
    EXPECT_EQ(assigned.GetInt(MakeTag("STIX")), 3);
    EXPECT_TRUE(capture.Lines().empty());
}

// Each case starts from a reply whose header is 9, 9, 9, 77, so dwordAfter tells what happened: 0
// means zeros from the other message were copied over it, and 77 means the header was left alone.
TEST(MessageTest, ReplyHeaderFaultsWriteTheAssertionLine) {
    struct Case {
        const char* name;
        void (*act)(CMessage& reply);
        uint32_t dwordAfter;
    };
    const Case cases[] = {
        {"from a message never received: zeros copied",
         [](CMessage& reply) {
             CMessage neverReceived;
             reply.CopyReplyHeader(&neverReceived);
         },
         0},
        {"from null: nothing copied", [](CMessage& reply) { reply.CopyReplyHeader(nullptr); }, 77},
        {"reading an unset address",
         [](CMessage& reply) {
             EXPECT_EQ(CMessage().GetReplyAddress(), 0u);
             (void)reply;
         },
         77},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so the count of assertion lines covers that case alone.
        CRuntimeTraceCapture capture({});
        CMessage reply;
        reply.SetReplyHeader(9, 9, 9, 77);
        c.act(reply);
        EXPECT_EQ(capture.CountEndingWith(kAssertLine), 1u) << c.name;
        EXPECT_EQ(reply.GetReplyDword(), c.dwordAfter) << c.name;
    }
}

// The live counter goes up in the constructor and down in the destructor, so the tests can see
// when the pool creates or deletes objects.
class TestMsg : public CAppMsg {
public:
    TestMsg() : CAppMsg(42) { ++live; }
    ~TestMsg() override { --live; }
    int payload = 0;
    static inline int live = 0;
};

// Returned items are reused last-in, first-out: first and second go back in that order, so Get
// hands out second, then first, and creates nothing new.
TEST(MessagePoolTest, AnEmptyPoolCreatesAndTheLastReturnedIsReusedFirst) {
    TMessagePool<TestMsg> pool;
    TestMsg* first = pool.Get();
    TestMsg* second = pool.Get();
    ASSERT_NE(first, second);
    EXPECT_EQ(TestMsg::live, 2);
    EXPECT_EQ(first->GetOwner(), &pool);
    EXPECT_EQ(first->GetType(), 42);
    first->payload = 1;
    second->payload = 2;
    first->ReleaseToOwner();
    second->ReleaseToOwner();
    EXPECT_EQ(pool.GetFreeCount(), 2u);
    TestMsg* again = pool.Get();
    EXPECT_EQ(again, second);
    EXPECT_EQ(again->payload, 2);  // contents are kept for the next user to overwrite
    EXPECT_EQ(pool.Get(), first);
    EXPECT_EQ(TestMsg::live, 2);
    first->ReleaseToOwner();
    second->ReleaseToOwner();
}

// The pool deletes only the one item in its free list when it goes out of scope; out stays alive,
// and Put(nullptr) does not add to the free count.
TEST(MessagePoolTest, DestroyingThePoolDeletesOnlyWhatIsInIt) {
    TestMsg* out = nullptr;
    {
        TMessagePool<TestMsg> pool;
        TestMsg* in = pool.Get();
        out = pool.Get();
        in->ReleaseToOwner();
        pool.Put(nullptr);  // ignored
        EXPECT_EQ(pool.GetFreeCount(), 1u);
    }
    EXPECT_EQ(TestMsg::live, 1);
    // Once the owner is cleared, ReleaseToOwner has no pool to return to, so the test deletes the
    // item itself and live drops to 0.
    out->SetOwner(nullptr);
    out->ReleaseToOwner();  // without owner: nothing happens
    delete out;
    EXPECT_EQ(TestMsg::live, 0);
}

// A pooled object that is built with an argument, as the phone lines are.
class Line : public COwnedItem {
public:
    explicit Line(bool inside) : inside(inside) {}
    bool inside;
};

// Line has no default constructor, so the pool builds new items through this factory when its free
// list is empty.
TEST(MessagePoolTest, AFactoryBuildsItemsThatNeedArguments) {
    TMessagePool<Line> pool([] { return new Line(true); });
    Line* line = pool.Get();
    EXPECT_TRUE(line->inside);
    line->ReleaseToOwner();
    EXPECT_EQ(pool.Get(), line);
    line->ReleaseToOwner();
}

}  // namespace
