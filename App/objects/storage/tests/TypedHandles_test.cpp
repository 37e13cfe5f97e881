// Tests of the typed handles of directors, director devices, line managers, phone lines, studios
// and storage managers: what an empty handle answers, which bodies each handle attaches to, that
// every forwarder reaches its body's operation with its arguments, and the phone-line proxy
// counters.
#include "objects/directory/tests/TestObjects.h"
#include "objects/interfaces/HAppDirBase.h"
#include "objects/interfaces/HDirDeviceBase.h"
#include "objects/interfaces/HLineManagerBase.h"
#include "objects/interfaces/HPhoneLine.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStorageManagerBase.h"
#include "objects/interfaces/HStudio.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/PhoneLineProxyCounters.h"
#include "objects/interfaces/tests/InterfaceMocks.h"
#include "objects/proxies/HAppDirProxy.h"
#include "objects/proxies/HDirDeviceProxy.h"
#include "objects/proxies/HLineManagerProxy.h"
#include "objects/proxies/HPhoneLineProxy.h"
#include "objects/proxies/HStorageManagerProxy.h"
#include "objects/proxies/HStudioProxy.h"
#include "objects/storage/HStorageManagerRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using interface_mocks::Adopt;
using interface_mocks::MockAppDir;
using interface_mocks::MockDirDevice;
using interface_mocks::MockLineManager;
using interface_mocks::MockPhoneLine;
using interface_mocks::MockStorageManager;
using interface_mocks::MockStudio;
using test_objects::TraceCapture;
using ::testing::_;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrictMock;

// Turns a forwarder's result into text so that one string comparison checks every result type in
// the table; a bool reads "true" or "false".
std::string Text(bool value) { return value ? "true" : "false"; }
std::string Text(int32_t value) { return std::to_string(value); }
// Pointer results are only told apart as null or not, because an empty handle's neutral pointer
// answer is null and no address can be written into the table.
std::string Text(const void* value) { return value == nullptr ? "null" : "pointer"; }
// Quotes the text so that an empty string shows as '' and cannot be mistaken for a missing value.
std::string Text(const CRefString& value) { return "'" + std::string(value) + "'"; }
// A handle result shows only whether it holds a body, e.g. a seize request on an empty line
// manager gives "empty".
std::string Text(const HHandleBase& value) { return value.IsValid() ? "handle" : "empty"; }
// Shows the holder's presence flag and its count together: the neutral answer is "no record 0",
// and a holder with a record of count 2 would give "record 2".
std::string Text(const CStorageRecordHolder& value) {
    return (value.HasRecord() ? "record " : "no record ") + std::to_string(value.GetCount());
}

// One row of the empty-handle table: name becomes the test instance name, call runs one forwarder
// on a default-constructed handle, and neutral is the text that call must produce.
struct NeutralCase {
    std::string name;
    std::function<std::string()> call;
    std::string neutral;
};

// Without this overload gtest would print the row's raw bytes in failure messages; found by
// argument-dependent lookup, it prints only the case name.
void PrintTo(const NeutralCase& c, std::ostream* out) { *out << c.name; }

// The forwarders with a result of the storage-manager handles.
template <class Handle>
std::vector<NeutralCase> StorageCases(const std::string& handle) {
    // Each lambda builds its own Handle() with no body, so the rows share no state and run in any
    // order.
    return {
        {handle + "_Read",
         [] {
             // The record is only a destination for Read; its contents are never inspected, only
             // the returned flag.
             CTaggedRecord r;
             return Text(Handle().Read("p", "n", &r));
         },
         "false"},
        {handle + "_Write", [] { return Text(Handle().Write("p", "n", CTaggedRecord())); }, "false"},
        {handle + "_Exists", [] { return Text(Handle().Exists("p", "n")); }, "false"},
        {handle + "_Delete", [] { return Text(Handle().Delete("p", "n")); }, "false"},
        {handle + "_DeletePath", [] { return Text(Handle().DeletePath("p")); }, "false"},
        {handle + "_EnumSubPaths", [] { return Text(Handle().EnumSubPaths("p")); }, "no record 0"},
        {handle + "_EnumNestedNames", [] { return Text(Handle().EnumNestedNames("p")); }, "no record 0"},
    };
}

// The forwarders with a result that the studio interface handle and the studio proxy handle share.
template <class Handle>
std::vector<NeutralCase> StudioCases(const std::string& handle) {
    // The expected texts are the neutral answers: -1 for the ring index, '' for names, 0 for
    // counts, false for flags and an empty handle for Attach.
    return {
        {handle + "_LMRingLine", [] { return Text(Handle().LMRingLine(HPhoneLineBase())); }, "-1"},
        {handle + "_GetName", [] { return Text(Handle().GetName()); }, "''"},
        {handle + "_GetPhoneNumberCount", [] { return Text(Handle().GetPhoneNumberCount()); }, "0"},
        {handle + "_GetPhoneNumber",
         [] {
             // The number and hotline flag start with values that differ from any neutral default.
             // In the expected "false '21' true", '21' is "12" in the reversed form a CPhoneNumber
             // reads back in (see the caller-number check at the end), and true is hotline's own
             // start value, so the empty handle changes neither out-parameter.
             CPhoneNumber number("12");
             bool hotline = true;
             const bool found = Handle().GetPhoneNumber(0, number, &hotline);
             return Text(found) + " " + Text(number) + " " + Text(hotline);
         },
         "false '21' true"},
        {handle + "_GetDirectorCount", [] { return Text(Handle().GetDirectorCount()); }, "0"},
        {handle + "_GetDirectorName", [] { return Text(Handle().GetDirectorName(0)); }, "''"},
        {handle + "_DirectorHasDevice", [] { return Text(Handle().DirectorHasDevice(0)); }, "false"},
        {handle + "_IsDirectorProducer", [] { return Text(Handle().IsDirectorProducer(0)); }, "false"},
        {handle + "_Attach", [] { return Text(Handle().Attach(true, HDirDeviceBase(), "p", "d", true)); }, "empty"},
        {handle + "_HasPassword", [] { return Text(Handle().HasPassword()); }, "false"},
        {handle + "_CheckPassword", [] { return Text(Handle().CheckPassword("p")); }, "false"},
        {handle + "_IsActive", [] { return Text(Handle().IsActive()); }, "false"},
        {handle + "_GetHybridCount", [] { return Text(Handle().GetHybridCount()); }, "0"},
    };
}

// Line-manager rows: a seize request on an empty handle yields an empty line handle, and an accept
// request yields false.
template <class Handle>
std::vector<NeutralCase> LineManagerCases(const std::string& handle) {
    return {
        {handle + "_RequestSeizeLine",
         [] { return Text(Handle().RequestSeizeLine(CPhoneNumber("1"), HStudioBase(), false, 0)); }, "empty"},
        {handle + "_RequestAcceptLine",
         [] { return Text(Handle().RequestAcceptLine(true, HPhoneLineBase(), HStudioBase())); }, "false"},
    };
}

// The forwarders with a result that the phone-line interface handle and the phone-line proxy
// handle share.
template <class Handle>
std::vector<NeutralCase> PhoneLineCases(const std::string& handle) {
    // The route, the line manager and the phone-number iteration answer null or empty, flags
    // answer false, and the line position answers -1.
    return {
        {handle + "_GetRoute64", [] { return Text(Handle().GetRoute64()); }, "null"},
        {handle + "_GetCallerId", [] { return Text(Handle().GetCallerId()); }, "''"},
        {handle + "_GetCalledNumber", [] { return Text(Handle().GetCalledNumber()); }, "''"},
        {handle + "_GetFirstPhoneNumber",
         [] {
             // NumberPosition is the handle's own iteration cursor type; it starts at null, as a
             // caller starting a new iteration would pass it.
             typename Handle::NumberPosition position = nullptr;
             return Text(Handle().GetFirstPhoneNumber(position));
         },
         "null"},
        {handle + "_GetNextPhoneNumber",
         [] {
             typename Handle::NumberPosition position = nullptr;
             return Text(Handle().GetNextPhoneNumber(position));
         },
         "null"},
        {handle + "_GetLineManager", [] { return Text(Handle().GetLineManager()); }, "empty"},
        {handle + "_IsHotlineReserved", [] { return Text(Handle().IsHotlineReserved()); }, "false"},
        {handle + "_IsCalledNumber", [] { return Text(Handle().IsCalledNumber(CPhoneNumber("1"))); }, "false"},
        {handle + "_IsIdle", [] { return Text(Handle().IsIdle()); }, "false"},
        {handle + "_IsInsideLine", [] { return Text(Handle().IsInsideLine()); }, "false"},
        {handle + "_InUse", [] { return Text(Handle().InUse()); }, "false"},
        {handle + "_GetPosition", [] { return Text(Handle().GetPosition()); }, "-1"},
    };
}

// Device rows: an empty device handle has no route and an empty name.
template <class Handle>
std::vector<NeutralCase> DirDeviceCases(const std::string& handle) {
    return {
        {handle + "_GetRoute64", [] { return Text(Handle().GetRoute64()); }, "null"},
        {handle + "_GetName", [] { return Text(Handle().GetName()); }, "''"},
    };
}

// Joins the groups into one flat table. The groups of one or three rows hold forwarders that the
// table checks on a single handle type only, e.g. Open on the registry handle and ChangeShow on
// the studio interface handle.
std::vector<NeutralCase> AllNeutralCases() {
    std::vector<std::vector<NeutralCase>> groups = {
        StorageCases<HStorageManagerBase>("HStorageManagerBase"),
        StorageCases<HStorageManagerProxy>("HStorageManagerProxy"),
        StorageCases<HStorageManagerRegistry>("HStorageManagerRegistry"),
        {{"HStorageManagerRegistry_Open", [] { return Text(HStorageManagerRegistry().Open("a")); }, "false"}},
        StudioCases<HStudioBase>("HStudioBase"),
        StudioCases<HStudioProxy>("HStudioProxy"),
        {{"HStudioBase_ChangeShow", [] { return Text(HStudioBase().ChangeShow("s", "p")); }, "false"}},
        LineManagerCases<HLineManagerBase>("HLineManagerBase"),
        LineManagerCases<HLineManagerProxy>("HLineManagerProxy"),
        PhoneLineCases<HPhoneLineBase>("HPhoneLineBase"),
        PhoneLineCases<HPhoneLineProxy>("HPhoneLineProxy"),
        {{"HPhoneLineBase_IsIncoming", [] { return Text(HPhoneLineBase().IsIncoming()); }, "false"},
         {"HPhoneLineBase_IsOnHold", [] { return Text(HPhoneLineBase().IsOnHold()); }, "false"},
         {"HPhoneLineBase_GetCallerNumber", [] { return Text(HPhoneLineBase().GetCallerNumber()); }, "''"}},
        DirDeviceCases<HDirDeviceBase>("HDirDeviceBase"),
        DirDeviceCases<HDirDeviceProxy>("HDirDeviceProxy"),
    };
    // Copies the groups in the listed order. Every name must be unique and made of letters, digits
    // and underscores, because gtest rejects duplicate or malformed parameter names when it
    // registers the instances.
    std::vector<NeutralCase> cases;
    for (const auto& group : groups)
        cases.insert(cases.end(), group.begin(), group.end());
    return cases;
}

// Empty parameterized fixture; each instance receives one NeutralCase through GetParam().
class EmptyHandleTest : public ::testing::TestWithParam<NeutralCase> {};

// Checks two things per row: the forwarder returns the neutral text, and it writes no trace line,
// with the single exception below.
TEST_P(EmptyHandleTest, AnswersTheNeutralValueWithoutATraceLine) {
    // Trace output is gathered for the rest of this test so the number of lines the call writes
    // can be counted afterwards.
    TraceCapture trace({0, 20, 26, 44, 85});
    EXPECT_EQ(GetParam().call(), GetParam().neutral);
    // Of all the rows, only the interface handle of a phone line reports an empty first-number
    // query, writing the three lines checked in the next test. The proxy handle's row of the same
    // name must stay silent.
    const bool reportsEmptiness = GetParam().name == "HPhoneLineBase_GetFirstPhoneNumber";
    EXPECT_EQ(trace.Lines().size(), reportsEmptiness ? 3u : 0u);
}

// The name generator turns each row's name into the instance suffix, e.g.
// Table/EmptyHandleTest.AnswersTheNeutralValueWithoutATraceLine/HStudioProxy_GetName.
INSTANTIATE_TEST_SUITE_P(Table, EmptyHandleTest, ::testing::ValuesIn(AllNeutralCases()),
                         [](const auto& info) { return info.param.name; });

// A proxy is created and released first so that both counters have moved before the query reports
// them. Because the trace starts afterwards, only the query's own lines are gathered.
TEST(EmptyHandleTest, TheInterfaceHandleOfALineReportsAnEmptyFirstNumberQueryWithTheProxyCounters) {
    HPhoneLineProxy counted;
    counted.Create();
    counted.Release();
    TraceCapture trace({0});
    HPhoneLineBase::NumberPosition position = nullptr;
    EXPECT_EQ(HPhoneLineBase().GetFirstPhoneNumber(position), nullptr);
    // The expected numbers are read after the call. Nothing between the report and these reads
    // creates or releases a proxy, so the values must equal what the report printed.
    const std::vector<std::string> lines = trace.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("m_pBody =0!!!!!"), std::string::npos);
    EXPECT_NE(lines[1].find("CPhoneLineProxy objects created:" + std::to_string(GetPhoneLineProxiesCreated())),
              std::string::npos);
    EXPECT_NE(lines[2].find("CPhoneLineProxy objects deleted:" + std::to_string(GetPhoneLineProxiesReleased())),
              std::string::npos);
}

// The counters are shared by every test in the process, in any order, so this test compares them
// with the snapshot taken at its start rather than with fixed numbers.
TEST(PhoneLineProxyCountersTest, CreateAndEveryReleaseOfTheProxyHandleAreCounted) {
    const uint32_t created = GetPhoneLineProxiesCreated();
    const uint32_t released = GetPhoneLineProxiesReleased();
    HPhoneLineProxy proxy;
    // Releasing a handle that never held a body still adds one release to the counter.
    proxy.Release();
    EXPECT_EQ(GetPhoneLineProxiesReleased(), released + 1) << "an empty handle's release counts too";
    proxy.Create();
    EXPECT_TRUE(proxy.IsKindOf("CPhoneLineProxy"));
    // A second Create on a handle that already holds a body counts as a creation, giving created +
    // 2. Replacing the first body adds no release: the total below is only +2, one from the empty
    // release and one from the final one.
    proxy.Create();
    EXPECT_EQ(GetPhoneLineProxiesCreated(), created + 2);
    { const HPhoneLineProxy copy = proxy; }
    proxy.Release();
    EXPECT_EQ(GetPhoneLineProxiesReleased(), released + 2) << "copies and destruction do not count";
    // After Release the handle holds no body.
    EXPECT_FALSE(proxy.IsValid());
}

// One attachment row: makeBody builds a body behind a generic handle, attaches tries to view it as
// a typed handle, and expected says whether that typed handle should end up holding it.
struct AttachCase {
    const char* name;
    std::function<HNetObj()> makeBody;
    std::function<bool(const HNetObj&)> attaches;
    bool expected;
};

void PrintTo(const AttachCase& c, std::ostream* out) { *out << c.name; }

// Constructing the typed handle from the generic one is the checked conversion under test; the new
// handle is valid only if it accepted the body's class.
template <class Handle>
bool Attaches(const HNetObj& object) {
    return Handle(object).IsValid();
}

// Creates a proxy body and returns it as a generic HNetObj. The body keeps its own class, so the
// typed handles in the table see a proxy.
template <class ProxyHandle>
HNetObj MakeProxy() {
    ProxyHandle proxy;
    proxy.Create();
    return proxy;
}

// NiceMock keeps calls the attachment check may make on the body from being reported as
// uninteresting. Adopt hands the new mock to the returned handle.
template <class Mock>
HNetObj MakeMock() {
    return Adopt<HNetObj>(new ::testing::NiceMock<Mock>);
}

// Uses the registry handle's own Create, so the body is whatever the registry handle builds, not a
// mock.
HNetObj MakeStorageRegistry() { return MakeProxy<HStorageManagerRegistry>(); }

class CheckedAttachTest : public ::testing::TestWithParam<AttachCase> {};

// Asserting the body first ensures that a false answer comes from the conversion refusing it, not
// from a body that was never built.
TEST_P(CheckedAttachTest, AHandleHoldsOnlyBodiesOfItsClassOrDerivedFromIt) {
    const HNetObj object = GetParam().makeBody();
    ASSERT_TRUE(object.IsValid());
    EXPECT_EQ(GetParam().attaches(object), GetParam().expected);
}

// The rows state the attachment rules. Interface handles accept proxy, registry and mock bodies.
// Proxy handles accept only proxy bodies. The local studio and phone-line handles refuse proxies.
// The registry handle refuses a plain storage proxy. A studio body is refused as a line manager.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckedAttachTest,
    ::testing::Values(
        AttachCase{"LineManagerProxyAsInterface", MakeProxy<HLineManagerProxy>, Attaches<HLineManagerBase>, true},
        AttachCase{"LineManagerProxyAsProxy", MakeProxy<HLineManagerProxy>, Attaches<HLineManagerProxy>, true},
        AttachCase{"LineManagerAsProxy", MakeMock<MockLineManager>, Attaches<HLineManagerProxy>, false},
        AttachCase{"PhoneLineProxyAsInterface", MakeProxy<HPhoneLineProxy>, Attaches<HPhoneLineBase>, true},
        AttachCase{"PhoneLineProxyAsProxy", MakeProxy<HPhoneLineProxy>, Attaches<HPhoneLineProxy>, true},
        AttachCase{"PhoneLineProxyAsLocalLine", MakeProxy<HPhoneLineProxy>, Attaches<HPhoneLine>, false},
        AttachCase{"PhoneLineAsProxy", MakeMock<MockPhoneLine>, Attaches<HPhoneLineProxy>, false},
        AttachCase{"StudioProxyAsInterface", MakeProxy<HStudioProxy>, Attaches<HStudioBase>, true},
        AttachCase{"StudioProxyAsProxy", MakeProxy<HStudioProxy>, Attaches<HStudioProxy>, true},
        AttachCase{"StudioProxyAsLocalStudio", MakeProxy<HStudioProxy>, Attaches<HStudio>, false},
        AttachCase{"StudioAsProxy", MakeMock<MockStudio>, Attaches<HStudioProxy>, false},
        AttachCase{"StorageProxyAsInterface", MakeProxy<HStorageManagerProxy>, Attaches<HStorageManagerBase>, true},
        AttachCase{"StorageProxyAsProxy", MakeProxy<HStorageManagerProxy>, Attaches<HStorageManagerProxy>, true},
        AttachCase{"StorageProxyAsRegistry", MakeProxy<HStorageManagerProxy>, Attaches<HStorageManagerRegistry>, false},
        AttachCase{"StorageRegistryAsInterface", MakeStorageRegistry, Attaches<HStorageManagerBase>, true},
        AttachCase{"StorageRegistryAsProxy", MakeStorageRegistry, Attaches<HStorageManagerProxy>, false},
        AttachCase{"DirectorAsInterface", MakeMock<MockAppDir>, Attaches<HAppDirBase>, true},
        AttachCase{"DirectorAsProxy", MakeMock<MockAppDir>, Attaches<HAppDirProxy>, false},
        AttachCase{"DeviceAsInterface", MakeMock<MockDirDevice>, Attaches<HDirDeviceBase>, true},
        AttachCase{"DeviceAsProxy", MakeMock<MockDirDevice>, Attaches<HDirDeviceProxy>, false},
        AttachCase{"StudioAsLineManager", MakeMock<MockStudio>, Attaches<HLineManagerBase>, false}),
    [](const auto& info) { return std::string(info.param.name); });

// StrictMock fails on any call not expected, and InSequence fails if the body sees these calls in
// a different order. Together they prove that each forwarder reaches exactly the matching
// operation with its arguments unchanged.
TEST(ForwarderTest, DirectorHandlesReachEveryOperationInOrder) {
    auto* director = new StrictMock<MockAppDir>;
    const HAppDirBase handle = Adopt<HAppDirBase>(director);
    const HDirDeviceBase device = Adopt<HDirDeviceBase>(new ::testing::NiceMock<MockDirDevice>);
    InSequence order;
    // The device argument is matched by handle equality, so the forwarder must pass the same body
    // through, not some other device handle.
    EXPECT_CALL(*director, DetachDirDevice(device));
    EXPECT_CALL(*director, UpdateAll());
    EXPECT_CALL(*director, LineButton(3, 1));
    EXPECT_CALL(*director, HoldButton(2));
    EXPECT_CALL(*director, DropButton(1));
    EXPECT_CALL(*director, DialKey('7'));
    EXPECT_CALL(*director, Handset(true));
    EXPECT_CALL(*director, NextButton());
    EXPECT_CALL(*director, SpeakerButton());
    EXPECT_CALL(*director, BusyAllButton());
    EXPECT_CALL(*director, RecordButton());
    EXPECT_CALL(*director, DelayDumpButton(true));
    EXPECT_CALL(*director, TransferButton());
    EXPECT_CALL(*director, MuteButton());
    EXPECT_CALL(*director, SetModeNegated(true));
    EXPECT_CALL(*director, SetMode(false));
    // StrEq compares the text itself; a bare string argument would compare only the character
    // pointer.
    EXPECT_CALL(*director, Text(4, 5, ::testing::StrEq("hi")));
    handle.DetachDirDevice(device);
    handle.UpdateAll();
    handle.LineButton(3, 1);
    handle.HoldButton(2);
    handle.DropButton(1);
    handle.DialKey('7');
    handle.Handset(true);
    handle.NextButton();
    handle.SpeakerButton();
    handle.BusyAllButton();
    handle.RecordButton();
    handle.DelayDumpButton(true);
    handle.TransferButton();
    handle.MuteButton();
    handle.SetModeNegated(true);
    handle.SetMode(false);
    handle.Text(4, 5, "hi");
}

TEST(ForwarderTest, DirectorDeviceHandlesReachEveryOperationInOrder) {
    auto* device = new StrictMock<MockDirDevice>;
    const HDirDeviceBase handle = Adopt<HDirDeviceBase>(device);
    // The route pointer is only a distinct non-null value that the forwarder must hand back
    // unchanged; it is compared and never dereferenced.
    auto* route = reinterpret_cast<Route64*>(device);
    InSequence order;
    // The LineState notification must reach the body with kind, line, column, state and time set
    // to the 1, 2, 3, 4 passed to LineState.
    EXPECT_CALL(*device,
                Notify(::testing::AllOf(
                    ::testing::Field(&DeviceNotification::kind, DeviceNotificationKind::LineState),
                    ::testing::Field(&DeviceNotification::line, 1), ::testing::Field(&DeviceNotification::column, 2),
                    ::testing::Field(&DeviceNotification::state, 3), ::testing::Field(&DeviceNotification::time, 4))));
    // Optional(...) requires the show fields to hold values equal to "new" and "old", not merely
    // to be present.
    EXPECT_CALL(*device, Notify(::testing::AllOf(
                             ::testing::Field(&DeviceNotification::kind, DeviceNotificationKind::ShowChange),
                             ::testing::Field(&DeviceNotification::newShow, ::testing::Optional(std::string("new"))),
                             ::testing::Field(&DeviceNotification::oldShow, ::testing::Optional(std::string("old"))))));
    EXPECT_CALL(*device, GetRoute64()).WillOnce(Return(route));
    EXPECT_CALL(*device, GetName()).WillOnce(Return(CRefString("Desk")));
    handle.Notify(DeviceNotification::LineState(1, 2, 3, 4));
    handle.Notify(DeviceNotification::ShowChange("new", "old"));
    EXPECT_EQ(handle.GetRoute64(), route);
    EXPECT_STREQ(handle.GetName(), "Desk");
}

TEST(ForwarderTest, LineManagerHandlesReachEveryOperation) {
    auto* lineManager = new StrictMock<MockLineManager>;
    const HLineManagerBase handle = Adopt<HLineManagerBase>(lineManager);
    const HStudioBase studio = Adopt<HStudioBase>(new ::testing::NiceMock<MockStudio>);
    const HPhoneLineBase line = Adopt<HPhoneLineBase>(new ::testing::NiceMock<MockPhoneLine>);
    // Like the route above, the group pointer is only an identity value that Bind and Unbind must
    // pass through unchanged.
    auto* group = reinterpret_cast<CLineManagerGroup*>(lineManager);
    const CPhoneNumber number("123");
    InSequence order;
    // Handles and numbers are matched by equality, and the returned line handle must come back out
    // of the forwarder equal to the one the body returned.
    EXPECT_CALL(*lineManager, RequestSeizeLine(number, studio, true, 4)).WillOnce(Return(line));
    EXPECT_CALL(*lineManager, RequestAcceptLine(false, line, studio)).WillOnce(Return(true));
    EXPECT_CALL(*lineManager, RequestBusy(number, true));
    EXPECT_CALL(*lineManager, Bind(group));
    EXPECT_CALL(*lineManager, Unbind(group));
    EXPECT_EQ(handle.RequestSeizeLine(number, studio, true, 4), line);
    EXPECT_TRUE(handle.RequestAcceptLine(false, line, studio));
    handle.RequestBusy(number, true);
    handle.Bind(group);
    handle.Unbind(group);
}

TEST(ForwarderTest, PhoneLineHandlesReachEveryOperationInOrder) {
    auto* line = new StrictMock<MockPhoneLine>;
    const HPhoneLineBase handle = Adopt<HPhoneLineBase>(line);
    const HLineManagerBase lineManager = Adopt<HLineManagerBase>(new ::testing::NiceMock<MockLineManager>);
    auto* route = reinterpret_cast<Route64*>(line);
    const CPhoneNumber number("123");
    // Shared cursor for the first-number and next-number calls; the matchers accept any cursor
    // value.
    HPhoneLineBase::NumberPosition position = nullptr;
    InSequence order;
    EXPECT_CALL(*line, GetRoute64()).WillOnce(Return(route));
    EXPECT_CALL(*line, SetRoute64Address(1u, 2, 3, 4u));
    EXPECT_CALL(*line, Drop());
    EXPECT_CALL(*line, DialKey('5'));
    EXPECT_CALL(*line, GetCallerId()).WillOnce(Return(CRefString("0123")));
    EXPECT_CALL(*line, GetCalledNumber()).WillOnce(Return(number));
    // The body's pointer to the test's number must come back unchanged, which proves the forwarder
    // returns the body's own pointer.
    EXPECT_CALL(*line, GetFirstPhoneNumber(_)).WillOnce(Return(&number));
    EXPECT_CALL(*line, GetNextPhoneNumber(_)).WillOnce(Return(nullptr));
    EXPECT_CALL(*line, GetLineManager()).WillOnce(Return(lineManager));
    EXPECT_CALL(*line, SetHotlineReserved(true));
    EXPECT_CALL(*line, IsHotlineReserved()).WillOnce(Return(true));
    EXPECT_CALL(*line, IsCalledNumber(number)).WillOnce(Return(true));
    EXPECT_CALL(*line, IsIdle()).WillOnce(Return(true));
    EXPECT_CALL(*line, IsInsideLine()).WillOnce(Return(true));
    EXPECT_CALL(*line, InUse()).WillOnce(Return(true));
    EXPECT_CALL(*line, DisconnectAudio());
    EXPECT_CALL(*line, ClearCachedInfo());
    EXPECT_CALL(*line, SetCachedCalledNumber(number));
    EXPECT_CALL(*line, SetCachedCallerId(::testing::StrEq("77")));
    EXPECT_CALL(*line, GetPosition()).WillOnce(Return(9));
    EXPECT_CALL(*line, SetPosition(10));
    EXPECT_CALL(*line, IsIncoming()).WillOnce(Return(true));
    EXPECT_CALL(*line, ReservedOp(11u));
    EXPECT_CALL(*line, IsOnHold()).WillOnce(Return(true));
    // GetCallerNumber at the end reads the caller id from the body again, so a second GetCallerId
    // is expected last. Under InSequence it cannot match earlier, because its predecessors are not
    // yet satisfied.
    EXPECT_CALL(*line, GetCallerId()).WillOnce(Return(CRefString("0123")));
    EXPECT_EQ(handle.GetRoute64(), route);
    handle.SetRoute64Address(1, 2, 3, 4);
    handle.Drop();
    handle.DialKey('5');
    EXPECT_STREQ(handle.GetCallerId(), "0123");
    EXPECT_EQ(handle.GetCalledNumber(), number);
    EXPECT_EQ(handle.GetFirstPhoneNumber(position), &number);
    EXPECT_EQ(handle.GetNextPhoneNumber(position), nullptr);
    EXPECT_EQ(handle.GetLineManager(), lineManager);
    handle.SetHotlineReserved(true);
    EXPECT_TRUE(handle.IsHotlineReserved());
    EXPECT_TRUE(handle.IsCalledNumber(number));
    EXPECT_TRUE(handle.IsIdle());
    EXPECT_TRUE(handle.IsInsideLine());
    EXPECT_TRUE(handle.InUse());
    handle.DisconnectAudio();
    handle.ClearCachedInfo();
    handle.SetCachedCalledNumber(number);
    handle.SetCachedCallerId("77");
    EXPECT_EQ(handle.GetPosition(), 9);
    handle.SetPosition(10);
    EXPECT_TRUE(handle.IsIncoming());
    handle.ReservedOp(11);
    EXPECT_TRUE(handle.IsOnHold());
    // The caller id "0123" comes back from GetCallerNumber as "3210": the digits in reverse order.
    EXPECT_STREQ(handle.GetCallerNumber(), "3210") << "the caller id made into a number is kept reversed";
}

TEST(ForwarderTest, StudioHandlesReachEveryOperationInOrder) {
    auto* studio = new StrictMock<MockStudio>;
    const HStudioBase handle = Adopt<HStudioBase>(studio);
    const HPhoneLineBase line = Adopt<HPhoneLineBase>(new ::testing::NiceMock<MockPhoneLine>);
    const HDirDeviceBase device = Adopt<HDirDeviceBase>(new ::testing::NiceMock<MockDirDevice>);
    const HAppDirBase director = Adopt<HAppDirBase>(new ::testing::NiceMock<MockAppDir>);
    const CPhoneNumber number("123");
    // The studio fills this number through its reference parameter. The matcher accepts any
    // number, and only the hotline pointer must arrive unchanged.
    CPhoneNumber filled;
    bool hotline = false;
    InSequence order;
    EXPECT_CALL(*studio, LMRingLine(line)).WillOnce(Return(6));
    EXPECT_CALL(*studio, LMDropLine(line));
    EXPECT_CALL(*studio, LMAudioReady(line));
    EXPECT_CALL(*studio, LMAudioClear(line));
    EXPECT_CALL(*studio, LMConnectLine(line));
    EXPECT_CALL(*studio, LMUpdateLineState(line, 0x0A10));
    EXPECT_CALL(*studio, LMNotifyAvailableLineChange(number, 2, 1));
    EXPECT_CALL(*studio, GetName()).WillOnce(Return(CRefString("A")));
    EXPECT_CALL(*studio, GetPhoneNumberCount()).WillOnce(Return(3));
    // The hotline flag is matched by address, so the forwarder must pass the caller's own pointer,
    // not a pointer to a copy.
    EXPECT_CALL(*studio, GetPhoneNumber(1, _, &hotline)).WillOnce(Return(true));
    EXPECT_CALL(*studio, GetDirectorCount()).WillOnce(Return(4));
    EXPECT_CALL(*studio, GetDirectorName(2)).WillOnce(Return(CRefString("Dir")));
    EXPECT_CALL(*studio, DirectorHasDevice(3)).WillOnce(Return(true));
    EXPECT_CALL(*studio, IsDirectorProducer(4)).WillOnce(Return(true));
    EXPECT_CALL(*studio, ClearCache());
    EXPECT_CALL(*studio, ChangeShow(::testing::StrEq("show"), ::testing::StrEq("pw"))).WillOnce(Return(true));
    // Attach must forward all five arguments and return the director handle the body produced.
    EXPECT_CALL(*studio, Attach(true, device, ::testing::StrEq("pw"), ::testing::StrEq("name"), false))
        .WillOnce(Return(director));
    EXPECT_CALL(*studio, HasPassword()).WillOnce(Return(true));
    EXPECT_CALL(*studio, CheckPassword(::testing::StrEq("pw"))).WillOnce(Return(true));
    EXPECT_CALL(*studio, IsActive()).WillOnce(Return(true));
    EXPECT_CALL(*studio, GetHybridCount()).WillOnce(Return(5));
    EXPECT_EQ(handle.LMRingLine(line), 6);
    handle.LMDropLine(line);
    handle.LMAudioReady(line);
    handle.LMAudioClear(line);
    handle.LMConnectLine(line);
    handle.LMUpdateLineState(line, 0x0A10);
    handle.LMNotifyAvailableLineChange(number, 2, 1);
    EXPECT_STREQ(handle.GetName(), "A");
    EXPECT_EQ(handle.GetPhoneNumberCount(), 3);
    EXPECT_TRUE(handle.GetPhoneNumber(1, filled, &hotline));
    EXPECT_EQ(handle.GetDirectorCount(), 4);
    EXPECT_STREQ(handle.GetDirectorName(2), "Dir");
    EXPECT_TRUE(handle.DirectorHasDevice(3));
    EXPECT_TRUE(handle.IsDirectorProducer(4));
    handle.ClearCache();
    EXPECT_TRUE(handle.ChangeShow("show", "pw"));
    EXPECT_EQ(handle.Attach(true, device, "pw", "name", false), director);
    EXPECT_TRUE(handle.HasPassword());
    EXPECT_TRUE(handle.CheckPassword("pw"));
    EXPECT_TRUE(handle.IsActive());
    EXPECT_EQ(handle.GetHybridCount(), 5);
}

TEST(ForwarderTest, StorageHandlesReachEveryOperation) {
    // Storage forwarders are checked in order against a StrictMock body in the same way as the
    // other interfaces above.
    auto* storage = new StrictMock<MockStorageManager>;
    const HStorageManagerBase handle = Adopt<HStorageManagerBase>(storage);
    CTaggedRecord record;
    InSequence order;
    // &record is matched by pointer value, so Read must hand the caller's record to the body
    // itself.
    EXPECT_CALL(*storage, Read(::testing::StrEq("p"), ::testing::StrEq("n"), &record)).WillOnce(Return(true));
    // Ref(record) requires the very same object, so Write must pass the record by reference
    // without copying it.
    EXPECT_CALL(*storage, Write(::testing::StrEq("p"), ::testing::StrEq("n"), ::testing::Ref(record)))
        .WillOnce(Return(true));
    EXPECT_CALL(*storage, Exists(::testing::StrEq("p"), ::testing::StrEq("e"))).WillOnce(Return(true));
    EXPECT_CALL(*storage, Delete(::testing::StrEq("p"), ::testing::StrEq("d"))).WillOnce(Return(true));
    EXPECT_CALL(*storage, DeletePath(::testing::StrEq("q"))).WillOnce(Return(true));
    // The holder built here is moved out through the handle. Its count of 1 differs from the empty
    // handle's neutral "no record 0", so the check at the call shows that the body's result came
    // back.
    EXPECT_CALL(*storage, EnumSubPaths(::testing::StrEq("s"))).WillOnce([](const char*) {
        auto list = std::make_unique<CTaggedRecord>();
        list->SetId(1);
        return CStorageRecordHolder(std::move(list));
    });
    // The body returns an empty holder, so HasRecord being false below matches the neutral answer.
    // What this row proves is that the StrictMock saw the call with "t".
    EXPECT_CALL(*storage, EnumNestedNames(::testing::StrEq("t"))).WillOnce([](const char*) {
        return CStorageRecordHolder();
    });
    EXPECT_TRUE(handle.Read("p", "n", &record));
    EXPECT_TRUE(handle.Write("p", "n", record));
    EXPECT_TRUE(handle.Exists("p", "e"));
    EXPECT_TRUE(handle.Delete("p", "d"));
    EXPECT_TRUE(handle.DeletePath("q"));
    EXPECT_EQ(handle.EnumSubPaths("s").GetCount(), 1u);
    EXPECT_FALSE(handle.EnumNestedNames("t").HasRecord());
}

// Stand-ins for the proxies of directors and devices, whose bodies another layer provides.
template <class Mock>
class NamedMock : public StrictMock<Mock> {
public:
    // Keeps only the pointer to the class name, so the string passed in must outlive the mock; the
    // string literals used here do.
    explicit NamedMock(const char* className) : m_className(className) {}
    // Adds the given proxy class name to the mock's own kind check. Proxy handles hold only bodies
    // of their proxy class, so without this addition the handles below would stay empty.
    bool IsKindOf(const char* name) const override { return Mock::NameIs(name, m_className) || Mock::IsKindOf(name); }

private:
    const char* m_className;
};

// The proxy handles must forward both the generic Dispatch and the typed operations to the body
// they hold.
TEST(ForwarderTest, ProxyHandlesOfDirectorsAndDevicesForwardAndDispatchToTheirBody) {
    auto* director = new NamedMock<MockAppDir>("CAppDirProxy");
    const HAppDirProxy directorProxy(Adopt<HNetObj>(director));
    auto* device = new NamedMock<MockDirDevice>("CDirDeviceProxy");
    const HDirDeviceProxy deviceProxy(Adopt<HNetObj>(device));
    ASSERT_TRUE(directorProxy.IsValid());
    ASSERT_TRUE(deviceProxy.IsValid());
    // The request is matched by reference identity, so Dispatch must pass the caller's message
    // object itself.
    CMessage request(16, 16);
    EXPECT_CALL(*director, Dispatch(::testing::Ref(request)));
    EXPECT_CALL(*director, LineButton(1, 2));
    EXPECT_CALL(*device, Dispatch(::testing::Ref(request)));
    EXPECT_CALL(*device, Notify(::testing::Field(&DeviceNotification::kind, DeviceNotificationKind::ShowChange)));
    directorProxy.Dispatch(request);
    directorProxy.LineButton(1, 2);
    deviceProxy.Dispatch(request);
    deviceProxy.Notify(DeviceNotification::ShowChange("new", "old"));
    // Dispatch on empty proxy handles has no body to reach. Any call landing on a mock would
    // oversaturate the strict expectations above and fail the test.
    HAppDirProxy().Dispatch(request);
    HDirDeviceProxy().Dispatch(request);
}

}  // namespace
