// The line manager group: the line managers of a number take turns at seizing, unmapping the
// last one tells the studios of this hub that the number has no line, and the group lives while
// it is taken.
#include "calls/HubLineManagerGroup.h"

#include "CallsTestSupport.h"
#include "calls/PumpThread.h"
#include "objects/directory/ObjDirLock.h"

namespace calls_test {
namespace {

using Calls = std::vector<std::string>;

// A line manager of another hub that records which seizes reached it and seizes nothing.
class RecordingLineManager : public CLineManagerBase {
public:
    // Each seize and each busy call is pushed onto the shared log with this name, so a test can
    // read the order in which the group tried its line managers.
    RecordingLineManager(std::string name, Calls* log) : m_name(std::move(name)), m_pLog(log) {}
    void Dispatch(CMessage&) override {}
    // Logs the attempt and returns an empty handle, so the group always sees this manager fail to
    // find a line.
    HPhoneLineBase RequestSeizeLine(const CPhoneNumber&, HStudioBase, bool, int32_t) override {
        m_pLog->push_back("seize " + m_name);
        return HPhoneLineBase();
    }
    bool RequestAcceptLine(bool, HPhoneLineBase, HStudioBase) override { return false; }
    void RequestBusy(const CPhoneNumber&, bool on) override {
        m_pLog->push_back("busy " + m_name + (on ? " 1" : " 0"));
    }
    void Bind(CLineManagerGroup*) override {}
    void BindStudio(HStudioBase) override {}
    void Unbind(CLineManagerGroup*) override {}
    void UnbindStudio(HStudioBase) override {}

private:
    std::string m_name;
    Calls* m_pLog;
};

// The handle is made before the body is released, as with the studio further down, so the handle's
// reference is the one left keeping the body.
HLineManagerBase MakeLineManager(const char* name, Calls* log) {
    auto* body = new RecordingLineManager(name, log);
    HLineManagerBase handle(static_cast<CLineManagerBase*>(body));
    body->Release();
    return handle;
}

// No pump runs: the test's thread stands in for it.
class LineManagerGroupTest : public ::testing::Test {
protected:
    void SetUp() override { CGlobalObjDirectory::GetInstance(); }
    // Releases until no group is left, so a test that stopped before its own release still leaves
    // no group for the next test.
    void TearDown() override {
        while (GetHubLineManagerGroup() != nullptr)
            ReleaseLineManagerGroup();
        CGlobalObjDirectory::DestroyInstance();
    }

    const CThreadRole::CHold m_pump{ApplicationThread()};
};

TEST_F(LineManagerGroupTest, LineManagersOfANumberTakeTurnsEvenWhenNoLineIsFound) {
    Calls log;
    CHubLineManagerGroup* group = TakeLineManagerGroup();
    const CPhoneNumber number("555");
    group->MapLineManager(number, MakeLineManager("A", &log));
    group->MapLineManager(number, MakeLineManager("B", &log));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(group->RequestSeizeLine(number, HStudioBase(), false, 0).IsValid());
    // With both managers failing, each seize tries every manager of the number, and the head moves
    // on by one each time: A then B, then B then A, then A then B.
    EXPECT_EQ(log, Calls({"seize A", "seize B", "seize B", "seize A", "seize A", "seize B"}));
    log.clear();
    group->RequestBusy(number, true);
    // After three seizes the head is B again, so busy goes to B first and then to A.
    EXPECT_EQ(log, Calls({"busy B 1", "busy A 1"})) << "every line manager, from the head";
    // A number with no mapping gives an empty handle.
    EXPECT_FALSE(group->RequestSeizeLine(CPhoneNumber("556"), HStudioBase(), false, 0).IsValid());
    ReleaseLineManagerGroup();
}

TEST_F(LineManagerGroupTest, UnmappingTheLastLineManagerOfANumberTellsLocalStudiosItHasNoLine) {
    Calls log;
    auto* studio = new RecordingStudio({{"555"}});
    const HStudioBase studioHandle(static_cast<CStudioBase*>(studio));
    studio->Release();
    {
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(HNetObj(studioHandle), 0));
    }
    CHubLineManagerGroup* group = TakeLineManagerGroup();
    const HLineManagerBase a = MakeLineManager("A", &log);
    const HLineManagerBase b = MakeLineManager("B", &log);
    group->MapLineManager(CPhoneNumber("555"), a);
    group->MapLineManager(CPhoneNumber("555"), b);
    group->MapLineManager(CPhoneNumber("777"), a);
    // A still serves "777" alone, so only that number loses its last line manager; "555" keeps B
    // and is not reported.
    group->UnmapLineManager(a);
    EXPECT_EQ(studio->calls, Calls({"avail 777 0/0"}));
    // B was the last manager of "555", so now that number is reported with no line.
    group->UnmapLineManager(b);
    EXPECT_EQ(studio->calls, Calls({"avail 777 0/0", "avail 555 0/0"}));
    EXPECT_TRUE(group->GetLineManagers(CPhoneNumber("555")).empty());
    ReleaseLineManagerGroup();
}

TEST_F(LineManagerGroupTest, GroupLivesWhileTakenAndExtraReleasesDoNothing) {
    CHubLineManagerGroup* first = TakeLineManagerGroup();
    // Taking the group again returns the same group and adds to its count; only the second release
    // below brings it to nothing.
    EXPECT_EQ(TakeLineManagerGroup(), first);
    ReleaseLineManagerGroup();
    EXPECT_EQ(GetHubLineManagerGroup(), first);
    ReleaseLineManagerGroup();
    EXPECT_EQ(GetHubLineManagerGroup(), nullptr);
    // Releases beyond the count have no effect: the next take still makes a group, and one release
    // then removes it.
    ReleaseLineManagerGroup();
    ReleaseLineManagerGroup();
    ASSERT_NE(TakeLineManagerGroup(), nullptr);
    ReleaseLineManagerGroup();
    EXPECT_EQ(GetHubLineManagerGroup(), nullptr) << "the count did not go below zero";
}

}  // namespace
}  // namespace calls_test
