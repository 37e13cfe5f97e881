// Tests of object references in messages: writing them and resolving them through the directory.
#include "objects/directory/ObjectRef.h"
#include "foundation/Message.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/tests/TestObjects.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test_objects::FakeProxyHelper;
using test_objects::MakeObject;
using test_objects::TraceCapture;

// SetUp makes kOwnHost this hub's id, so a reference carrying it names an object here; kPeer is
// another hub's id, whose objects GetObjectRef resolves to proxies made by m_lines.
constexpr uint32_t kOwnHost = 0x0A000001;
constexpr uint32_t kPeer = 0x0A000002;
// Each test writes or reads its three-value reference (host, type, index) under this one tag.
const uint32_t kTag = MakeTag("RRFT");

// Gives the tagged field's values in order, or an empty vector when GetDwordArray finds no array
// under kTag.
std::vector<uint32_t> Field(const CMessage& message) {
    const uint32_t* values = message.GetDwordArray(kTag);
    if (values == nullptr)
        return {};
    return std::vector<uint32_t>(values, values + message.GetFieldLength(kTag));
}

class ObjectRefTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        // Registering m_lines as the proxy helper for OT_PHONE_LINE is what lets GetObjectRef make
        // proxies of another hub's lines, which the tests count with GetCreatedCount.
        CGlobalObjDirectory::GetInstance()->RegisterService(OT_PHONE_LINE, &m_lines, 7004);
    }
    void TearDown() override {
        // Destroying the directory means each test starts from an empty one, so the first phone
        // line registered gets index 1.
        CGlobalObjDirectory::DestroyInstance();
        SetHostIdOfThisHub(1);
    }

    FakeProxyHelper m_lines;
};

TEST_F(ObjectRefTest, AnEmptyHandleTravelsAsTheEmptyReference) {
    CMessage message;
    ASSERT_TRUE(SetObjectRef(message, kTag, HNetObj()));
    // An empty handle is written as three all-ones values, and reading them back gives an invalid
    // handle again.
    EXPECT_EQ(Field(message), (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_FALSE(GetObjectRef(message, kTag).IsValid());
}

TEST_F(ObjectRefTest, AnObjectOfThisHubIsRegisteredAndTravelsWithThisHubsId) {
    const HNetObj line = MakeObject(OT_PHONE_LINE);
    CMessage message;
    ASSERT_TRUE(SetObjectRef(message, kTag, line));
    // SetObjectRef registered the unregistered object first; as the fresh directory's first phone
    // line it got index 1.
    EXPECT_EQ(line.GetIndex(), 1);
    EXPECT_EQ(Field(message), (std::vector<uint32_t>{kOwnHost, OT_PHONE_LINE, 1}));
    // Back on this hub the reference names the object itself.
    EXPECT_EQ(GetObjectRef(message, kTag), line);
}

TEST_F(ObjectRefTest, AnotherHubsObjectTravelsWithHostZeroToItsOwnHub) {
    CMessage incoming;
    const uint32_t remote[3] = {kPeer, OT_PHONE_LINE, 4};
    ASSERT_TRUE(incoming.SetDwordArray(kTag, 3, remote));
    const HNetObj proxy = GetObjectRef(incoming, kTag);
    ASSERT_TRUE(proxy.IsValid());
    EXPECT_EQ(proxy.GetHost(), kPeer);
    EXPECT_EQ(proxy.GetIndex(), 4);
    // The second lookup finds the proxy made by the first, so m_lines is asked to create only
    // once.
    EXPECT_EQ(GetObjectRef(incoming, kTag), proxy) << "the proxy is made once";
    EXPECT_EQ(m_lines.GetCreatedCount(), 1);

    CMessage outgoing;
    ASSERT_TRUE(SetObjectRef(outgoing, kTag, proxy));
    // Written out again, the proxy carries host 0 instead of kPeer: host 0 names an object of the
    // receiving hub, which for kPeer is the line itself.
    EXPECT_EQ(Field(outgoing), (std::vector<uint32_t>{0, OT_PHONE_LINE, 4}));
}

TEST_F(ObjectRefTest, HostZeroNamesOnlyObjectsOfThisHubAndNeverMakesAProxy) {
    CMessage message;
    const uint32_t reference[3] = {0, OT_PHONE_LINE, 2};
    ASSERT_TRUE(message.SetDwordArray(kTag, 3, reference));
    // Nothing is registered at index 2 yet, so host 0 gives an invalid handle and no proxy is made
    // for it.
    EXPECT_FALSE(GetObjectRef(message, kTag).IsValid());
    EXPECT_EQ(m_lines.GetCreatedCount(), 0);

    HNetObj line = MakeObject(OT_PHONE_LINE);
    line.SetIndex(2);
    ASSERT_TRUE(CGlobalObjDirectory::PeekInstance()->RegisterObj(line, 0));
    // Once index 2 is registered, the same host-0 reference resolves to it.
    EXPECT_EQ(GetObjectRef(message, kTag), line);
}

TEST_F(ObjectRefTest, MalformedFieldsGiveEmptyHandles) {
    HNetObj line = MakeObject(OT_PHONE_LINE);
    ASSERT_TRUE(CGlobalObjDirectory::PeekInstance()->RegisterObj(line, 0));
    const uint32_t shortReference[2] = {0, OT_PHONE_LINE};
    const uint32_t partlyNone[3] = {0, OT_PHONE_LINE, 0xFFFFFFFF};
    CMessage message;
    EXPECT_FALSE(GetObjectRef(message, kTag).IsValid()) << "missing";
    // An integer under the tag is not a reference and gives an invalid handle.
    ASSERT_TRUE(message.SetInt(kTag, 1));
    EXPECT_FALSE(GetObjectRef(message, kTag).IsValid()) << "not an array";
    ASSERT_TRUE(message.RemoveField(kTag));
    ASSERT_TRUE(message.SetDwordArray(kTag, 2, shortReference));
    EXPECT_FALSE(GetObjectRef(message, kTag).IsValid()) << "two values";
    ASSERT_TRUE(message.SetDwordArray(kTag, 3, partlyNone));
    // Three values are present, but an all-ones index still gives an invalid handle.
    EXPECT_FALSE(GetObjectRef(message, kTag).IsValid()) << "an index of -1";
}

// Release builds do not track who holds the directory lock, so this test exists in debug builds only.
#ifndef NDEBUG
TEST_F(ObjectRefTest, ResolvingWhileHoldingTheDirectoryLockIsRefusedInDebugBuilds) {
    // The trace is captured so that the failed assertion line can be counted.
    TraceCapture trace({});
    HNetObj line = MakeObject(OT_PHONE_LINE);
    ASSERT_TRUE(CGlobalObjDirectory::PeekInstance()->RegisterObj(line, 0));
    CMessage message;
    const uint32_t reference[3] = {0, OT_PHONE_LINE, 1};
    ASSERT_TRUE(message.SetDwordArray(kTag, 3, reference));
    // While this read lock is held, GetObjectRef gives an invalid handle and traces exactly one
    // failed assertion.
    CObjDirReadLock held;
    EXPECT_FALSE(GetObjectRef(message, kTag).IsValid());
    EXPECT_EQ(trace.Count("Assert failed!"), 1);
}
#endif

}  // namespace
