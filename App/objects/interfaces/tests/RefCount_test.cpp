// Tests of the reference count, the live-object list and the class tests of network objects.
#include "objects/directory/NetObj.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/interfaces/RemoteConManBase.h"
#include "testing/CaseNames.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace {

using test_objects::FakeNetObj;
using test_objects::Lifetime;

// The live objects between first and the end of the list, oldest first.
std::vector<CRefCount*> LiveObjectsFrom(CRefCount* first) {
    // Holds the list lock for the whole walk, so that other threads cannot relink objects in the
    // middle of it. The walk skips to first, then collects everything after it. The result
    // includes objects that other code created after first, so callers make theirs consecutively.
    std::vector<CRefCount*> objects;
    CRefCount::LockObjectList();
    CRefCount* object = CRefCount::GetFirstObject();
    while (object != nullptr && object != first)
        object = CRefCount::GetNextObject(object);
    for (; object != nullptr; object = CRefCount::GetNextObject(object))
        objects.push_back(object);
    CRefCount::UnlockObjectList();
    return objects;
}

// A new object's count starts at 1. AddRef and Release return the count after the change. The
// final release and the destruction each happen exactly once, and only when the count reaches 0.
TEST(RefCountTest, ANewObjectHoldsItsCreatorsReference) {
    Lifetime lifetime;
    auto* object = new FakeNetObj(OT_STUDIO, &lifetime);
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(object->AddRef(), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(lifetime.finalReleases, 0);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(lifetime.finalReleases, 1);
    EXPECT_EQ(lifetime.destructions, 1);
}

TEST(RefCountTest, TheLiveObjectListFollowsConstructionAndDestruction) {
    // Counting from before keeps the checks independent of objects left alive by other tests.
    const int32_t before = CRefCount::GetObjectCount();
    auto* first = new FakeNetObj(OT_STUDIO);
    auto* second = new FakeNetObj(OT_STUDIO);
    auto* third = new FakeNetObj(OT_STUDIO);
    EXPECT_EQ(CRefCount::GetObjectCount(), before + 3);
    EXPECT_EQ(LiveObjectsFrom(first), (std::vector<CRefCount*>{first, second, third}));

    // Releasing a middle object unlinks it and leaves its neighbours in order.
    second->Release();
    EXPECT_EQ(LiveObjectsFrom(first), (std::vector<CRefCount*>{first, third}));
    third->Release();
    EXPECT_EQ(LiveObjectsFrom(first), (std::vector<CRefCount*>{first}));
    // A new object goes to the tail, after the surviving first, and not into the gap that second
    // left.
    auto* fourth = new FakeNetObj(OT_STUDIO);
    EXPECT_EQ(LiveObjectsFrom(first), (std::vector<CRefCount*>{first, fourth}));
    first->Release();
    fourth->Release();
    EXPECT_EQ(CRefCount::GetObjectCount(), before);
    // Asking for the object after nullptr is answered with nullptr.
    EXPECT_EQ(CRefCount::GetNextObject(nullptr), nullptr);
}

// A new network object has host id 0, counts as local and has no index (-1).
TEST(RefCountTest, ANetworkObjectStartsUnregisteredOnThisHub) {
    FakeNetObj* object = new FakeNetObj(OT_PHONE_LINE);
    EXPECT_EQ(object->GetHostId(), 0u);
    EXPECT_TRUE(object->IsLocal());
    EXPECT_EQ(object->GetObjType(), OT_PHONE_LINE);
    EXPECT_EQ(object->GetIndex(), -1);
    EXPECT_EQ(object->GetPrevIndex(), -1);
    EXPECT_FALSE(object->HasIndex());
    object->SetIndex(4);
    // SetIndex keeps the index it replaces: after 4 and then 7, GetIndex is 7 and GetPrevIndex is
    // 4.
    object->SetIndex(7);
    EXPECT_EQ(object->GetIndex(), 7);
    EXPECT_EQ(object->GetPrevIndex(), 4);
    object->Release();
}

// A remote connection manager as far as its class tests go.
class ClassTestRemoteConMan : public RemoteConManBase {
public:
    // Each override does nothing and returns an empty answer, so only the class name, type and
    // kind checks inherited from the bases are exercised.
    Span AllocSpan(uint32_t) override { return {}; }
    bool ConnectByRef(NodeAddress, NodeAddress) override { return false; }
    void DisconnectByRef(NodeAddress) override {}
    void FreeSpan(NodeAddress) override {}
    void Dispatch(CMessage&) override {}
};

struct KindCase {
    const char* name;
    bool expected;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << (c.name != nullptr ? c.name : "(null)"); }

class IsKindOfTest : public ::testing::TestWithParam<KindCase> {};

// The table shows what the match depends on. "RemoteConManBase" and "CRefCount" match only with
// their exact case, while "CNetObj" matches in any case. A longer name such as "CNetObjX" fails,
// as do an empty name and a null one.
TEST_P(IsKindOfTest, NamesMatchTheClassAndItsBases) {
    // The object starts with a count of 1, and the Release below takes it to 0 and destroys it.
    auto* object = new ClassTestRemoteConMan;
    EXPECT_EQ(object->IsKindOf(GetParam().name), GetParam().expected);
    object->Release();
}

INSTANTIATE_TEST_SUITE_P(Names, IsKindOfTest,
                         ::testing::Values(KindCase{"RemoteConManBase", true}, KindCase{"remoteconmanbase", false},
                                           KindCase{"CNetObj", true}, KindCase{"cnetobj", true},
                                           KindCase{"CNETOBJ", true}, KindCase{"CRefCount", true},
                                           KindCase{"crefcount", false}, KindCase{"CNetObjX", false},
                                           KindCase{"", false}, KindCase{nullptr, false}),
                         [](const auto& info) {
                             return testing_support::CaseName(info.index,
                                                              info.param.name != nullptr ? info.param.name : "null");
                         });

TEST(RefCountTest, ClassNamesOfTheInterfaces) {
    auto* object = new ClassTestRemoteConMan;
    // The class name is that of the interface, not of the test subclass.
    EXPECT_STREQ(object->GetClassName(), "RemoteConManBase");
    EXPECT_EQ(object->GetObjType(), OT_REMOTE_CONN_MANAGER);
    object->Release();
}

}  // namespace
