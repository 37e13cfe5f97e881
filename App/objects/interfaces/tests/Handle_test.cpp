// Tests of the handle pattern: counting, checked attach, empty handles, Create, and the final
// release under several threads.
#include "objects/directory/CheckedHandle.h"
#include "objects/directory/HNetObj.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/interfaces/HAppDirBase.h"
#include "objects/interfaces/HDirDeviceBase.h"
#include "objects/interfaces/HRemoteConManBase.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using test_objects::FakeNetObj;
using test_objects::Lifetime;
using test_objects::MakeObject;

// A remote connection manager that answers every call with something recognisable.
class FakeRemoteConMan : public RemoteConManBase {
public:
    // Echoes the requester as the span's reference, so a test can see that the argument reached
    // the body.
    Span AllocSpan(uint32_t requester) override {
        Span span;
        span.m_nReference = requester;
        return span;
    }
    // True only when both addresses are set, so a test can tell a set address from an empty one.
    bool ConnectByRef(NodeAddress a, NodeAddress b) override { return a.IsSet() && b.IsSet(); }
    void DisconnectByRef(NodeAddress) override { ++m_nDisconnects; }
    void FreeSpan(NodeAddress) override {}
    void Dispatch(CMessage&) override {}

    int m_nDisconnects = 0;
};

// A fake that notes, when it is made, how many bodies of another lifetime were gone by then.
class ProbeNetObj : public FakeNetObj {
public:
    // Reads the watched lifetime's destruction count while this body is being built, which lets a
    // test see whether another body was already gone.
    ProbeNetObj(Lifetime* lifetime, const Lifetime* watched, int* goneAtConstruction)
        : FakeNetObj(OT_STUDIO, lifetime) {
        *goneAtConstruction = watched->destructions;
    }
};

// A typed handle on the fakes that can create its body, as the handles of proxies do.
class HFake : public TCheckedHandle<HFake, FakeNetObj> {
public:
    static constexpr const char kCheckedName[] = "FakeNetObj";
    using TCheckedHandle::TCheckedHandle;

    void Create(Lifetime* lifetime, const Lifetime* watched, int* goneAtConstruction) {
        CreateBody<ProbeNetObj>(lifetime, watched, goneAtConstruction);
    }
};

TEST(HandleTest, CopiesCountReferencesAndTheLastOneDeletesTheBody) {
    Lifetime lifetime;
    auto* body = new FakeNetObj(OT_STUDIO, &lifetime);
    {
        // new leaves the count at 1 and the handle makes it 2; the Release after it drops the
        // creator's reference, so the handles own the body alone.
        HNetObj first(body);
        EXPECT_EQ(body->GetRefCount(), 2);
        body->Release();
        HNetObj second(first);
        HNetObj third;
        third = second;
        EXPECT_EQ(body->GetRefCount(), 3);
        // Assigning a handle to itself through a reference must leave the count at 3.
        const HNetObj& same = third;
        third = same;
        EXPECT_EQ(body->GetRefCount(), 3);
        // Release empties the handle and drops one reference, from 3 to 2.
        second.Release();
        EXPECT_FALSE(second.IsValid());
        EXPECT_EQ(body->GetRefCount(), 2);
        HNetObj byReference(*body);
        EXPECT_EQ(body->GetRefCount(), 3);
    }
    // The three remaining handles leave the scope, and exactly one final release runs, with the
    // count already at 0.
    EXPECT_EQ(lifetime.finalReleases, 1);
    EXPECT_EQ(lifetime.destructions, 1);
    EXPECT_EQ(lifetime.countAtFinalRelease, 0);
}

TEST(HandleTest, AssigningTheOnlyHandleOfABodyToItselfKeepsTheBody) {
    Lifetime lifetime;
    HNetObj only = MakeObject(OT_STUDIO, &lifetime);
    HNetObj& alias = only;
    // If assignment released the old body before taking the new reference, the only count would
    // reach 0 and delete the body; the checks require count 1 and no destruction.
    only = alias;
    ASSERT_TRUE(only.IsValid());
    EXPECT_EQ(only.GetBody()->GetRefCount(), 1);
    EXPECT_EQ(lifetime.destructions, 0);
}

TEST(HandleTest, CheckedAttachHoldsOnlyBodiesOfTheClassOrDerivedFromIt) {
    auto* manager = new FakeRemoteConMan;
    const HNetObj managerObject(manager);
    manager->Release();
    const HNetObj fakeObject = MakeObject(OT_DIR_DEVICE);

    // A checked attach of a matching body is valid and counts one more reference, 2.
    const HRemoteConManBase fromManager(managerObject);
    EXPECT_TRUE(fromManager.IsValid());
    EXPECT_EQ(fromManager.GetBody(), manager);
    EXPECT_EQ(manager->GetRefCount(), 2);

    // Each mismatch yields an empty handle: a fake in a remote manager handle, a fake whose type
    // is OT_DIR_DEVICE in a device handle, a manager in a director handle, and an empty source.
    EXPECT_FALSE(HRemoteConManBase(fakeObject).IsValid());
    EXPECT_FALSE(HDirDeviceBase(fakeObject).IsValid());
    EXPECT_FALSE(HAppDirBase(managerObject).IsValid());
    EXPECT_FALSE(HRemoteConManBase(HNetObj()).IsValid());
    EXPECT_TRUE(HFake(fakeObject).IsValid());

    // The conversion back to the untyped handle counts one more reference.
    const HNetObj back = fromManager;
    EXPECT_EQ(back, managerObject);
    EXPECT_EQ(manager->GetRefCount(), 3);
}

TEST(HandleTest, EmptyHandlesAnswerNeutralValues) {
    const HNetObj empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(empty.IsKindOf("CNetObj"));
    EXPECT_FALSE(empty.HasIndex());
    EXPECT_FALSE(empty.IsLocal());
    EXPECT_EQ(empty.GetHost(), 0u);
    EXPECT_EQ(empty.GetType(), 0u);
    EXPECT_EQ(empty.GetIndex(), 0);
    // SetIndex on an empty handle has to be harmless.
    empty.SetIndex(4);

    const HRemoteConManBase manager;
    // The empty handle answers a default span, whatever the requester: reference 0 and both
    // addresses unset.
    const Span span = manager.AllocSpan(7);
    EXPECT_EQ(span.m_nReference, 0u);
    EXPECT_FALSE(span.m_near.IsSet());
    EXPECT_FALSE(span.m_far.IsSet());
    NodeAddress a;
    ASSERT_TRUE(a.Set(1, 2, 3));
    // With no body, ConnectByRef is false even for two set addresses.
    EXPECT_FALSE(manager.ConnectByRef(a, a));
    manager.DisconnectByRef(a);

    HNetObj released;
    // Releasing an already empty handle is allowed and leaves it empty.
    released.Release();
    EXPECT_FALSE(released.IsValid());
}

TEST(HandleTest, ForwardersReachTheBodyWithTheirArguments) {
    auto* body = new FakeRemoteConMan;
    const HRemoteConManBase manager{HNetObj(body)};
    body->Release();
    EXPECT_EQ(manager.AllocSpan(0x0A000007).m_nReference, 0x0A000007u);
    NodeAddress set;
    ASSERT_TRUE(set.Set(1, 2, 3));
    EXPECT_TRUE(manager.ConnectByRef(set, set));
    EXPECT_FALSE(manager.ConnectByRef(set, NodeAddress()));
    manager.DisconnectByRef(set);
    EXPECT_EQ(body->m_nDisconnects, 1);

    const HNetObj object(body);
    // A body that was never given an index answers -1, and that -1 becomes its previous index
    // after SetIndex(9).
    EXPECT_EQ(object.GetIndex(), -1);
    object.SetIndex(9);
    EXPECT_EQ(body->GetIndex(), 9);
    EXPECT_EQ(body->GetPrevIndex(), -1);
    object.SetHostId(0x0A000002);
    // Giving the body host id 0x0A000002 makes it count as not local.
    EXPECT_FALSE(object.IsLocal());
    EXPECT_EQ(object.GetHost(), 0x0A000002u);
}

TEST(HandleTest, EqualityAndOrderFollowTheBodyAddress) {
    const HNetObj a = MakeObject(OT_STUDIO);
    const HNetObj b = MakeObject(OT_STUDIO);
    const HNetObj empty;
    EXPECT_TRUE(HNetObj() == empty);
    EXPECT_TRUE(HNetObj(a) == a);
    EXPECT_TRUE(a != b);
    // For two distinct bodies exactly one of a > b and b > a holds.
    EXPECT_NE(a > b, b > a);
    // An empty handle sorts below any body and is not above itself.
    EXPECT_FALSE(empty > a);
    EXPECT_FALSE(empty > empty);
    EXPECT_TRUE(a > empty);
}

TEST(HandleTest, CreateAdoptsTheNewBodyAndReleasesTheOldOneFirst) {
    Lifetime old;
    Lifetime fresh;
    int gone = -1;
    HFake handle;
    handle.Create(&old, &fresh, &gone);
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.GetBody()->GetRefCount(), 1);

    // The roles swap here: the new probe reads old.destructions, so 1 means the first body was
    // destroyed before the second was constructed.
    handle.Create(&fresh, &old, &gone);
    EXPECT_EQ(gone, 1) << "the only reference of the old body goes before the new body is made";
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.GetBody()->GetRefCount(), 1);
    handle.Release();
    EXPECT_EQ(fresh.destructions, 1);
}

TEST(HandleTest, TheFinalReleaseRunsOnceWhenEightThreadsCopyAndDropHandles) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    for (int trial = 0; trial < 5; ++trial) {
        Lifetime lifetime;
        // All eight seeds share one body, holding eight references once the temporary from
        // MakeObject is gone.
        std::vector<HNetObj> seeds(kThreads, MakeObject(OT_PHONE_LINE, &lifetime));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&seeds, t] {
                // Each thread takes its own copy and then releases only seeds[t], so no two
                // threads write the same vector element.
                HNetObj mine = seeds[t];
                seeds[t].Release();
                for (int round = 0; round < kRounds; ++round) {
                    // Each round adds two references and drops two while the other threads do the
                    // same, which stresses the shared count.
                    HNetObj copy(mine);
                    HNetObj other;
                    other = copy;
                    copy.Release();
                }
                mine.Release();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // Only one thread's release may reach 0, giving one final release, one destruction, and a
        // count of 0 at that moment.
        EXPECT_EQ(lifetime.finalReleases, 1);
        EXPECT_EQ(lifetime.destructions, 1);
        EXPECT_EQ(lifetime.countAtFinalRelease, 0);
    }
}

}  // namespace
