// Tests of the client proxies of line managers, phone lines, studios and storage managers: the
// request each operation sends, what each answers when its request fails, the caches that save
// requests, and the paged binding of a line manager.
#include "objects/directory/IndexedTag.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/interfaces/HLineManagerBase.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/LineManagerGroup.h"
#include "objects/proxies/LineManagerProxy.h"
#include "objects/proxies/PhoneLineProxy.h"
#include "objects/proxies/tests/ProxyTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using proxy_test::FarHubTest;
using proxy_test::Served;
using test_objects::TraceCapture;

// A line manager group that notes what is mapped to which line manager.
class RecordingGroup : public CLineManagerGroup {
public:
    // Each number is noted in its stored form, with "?" added when the line manager it maps to is
    // not a proxy. So a mapping to any other kind shows up in the comparison.
    void MapLineManager(const CPhoneNumber& number, HLineManagerBase lineManager) override {
        mapped.push_back(std::string(number) + (lineManager.IsKindOf("CLineManagerProxy") ? "" : "?"));
    }
    // The handles passed to UnmapLineManager are kept in order.
    void UnmapLineManager(HLineManagerBase lineManager) override { unmapped.push_back(lineManager); }

    std::vector<std::string> mapped;
    std::vector<HLineManagerBase> unmapped;
};

// The proxies under test, as the cases reach them.
struct Proxies {
    // The references bind to the fixture's members, so a Proxies value is good only while its test
    // runs. Reach makes a new one for each case.
    HLineManagerProxy& lineManager;
    HStudioProxy& studio;
    HPhoneLineProxy& line;
    HStorageManagerProxy& storage;
    RecordingGroup& group;

    // The line manager's body is cast to CLineManagerProxy to reach BindStudio, UnbindStudio and
    // CreateTrombone through it.
    CLineManagerProxy& LineManagerBody() const { return *static_cast<CLineManagerProxy*>(lineManager.GetBody()); }
    // The phone-line proxy through its interface handle, with its caches filled, so that the
    // studio requests that read it send nothing to the line.
    HPhoneLineBase CachedLine() const {
        // Caller id "555", called number "1234" and position 4 are what the studio requests carry
        // as C_ID:2=555, CNUM:2=4321 and POS_:1=4, so the only request served is the studio's own.
        HPhoneLineBase base{HNetObj(line)};
        base.SetCachedCallerId("555");
        base.SetCachedCalledNumber(CPhoneNumber("1234"));
        base.SetPosition(4);
        return base;
    }
};

class ProxyTest : public FarHubTest {
protected:
    // The fixture's group is passed along, so Bind cases map into m_group.
    Proxies Reach() { return Proxies{m_lineManager, m_studio, m_line, m_storage, m_group}; }

    RecordingGroup m_group;
};

// A row of the request table. type picks the far fake that must serve the request, id and fields
// are what it must see, and waits tells whether the proxy waited for the reply.
struct RequestCase {
    const char* name;
    uint32_t type;
    std::function<void(const Proxies&)> invoke;
    uint32_t id;
    const char* fields;
    bool waits;
};

// Gives gtest the case's name to print in place of the struct's raw bytes.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class ProxyRequestTest : public ProxyTest, public ::testing::WithParamInterface<RequestCase> {};

// Each operation must send exactly one request, to the object type of its row, carrying that row's
// id, fields and waiting mode.
TEST_P(ProxyRequestTest, EachOperationSendsItsRequest) {
    const RequestCase& c = GetParam();
    c.invoke(Reach());
    const std::vector<Served> served = TakeServedInOrder(c.type);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].id, c.id);
    EXPECT_EQ(served[0].fields, c.fields);
    EXPECT_EQ(served[0].waits, c.waits);
}

// Plain "1234" goes out in its stored form as PNUM:2=4321.
const CPhoneNumber kNumber("1234");

// A record with ID__ 5. Write sends it as the DATA field, and the failed read must leave it
// unchanged.
CTaggedRecord SmallRecord() {
    CTaggedRecord record;
    record.SetInt(MakeTag("ID__"), 5);
    return record;
}

// Handles that were never set go out as -1,-1,-1. DialKey('\xE9') sends KEY_:1=-23 because the key
// is read as a signed char: 0xE9 is 233, and 233 - 256 is -23. LMUpdateLineState's 0x0A10 is 10 *
// 256 + 16, which is 2576. Unlike the two Attach rows, Bind, the requests that fetch values and
// the storage requests wait for a reply, while the notifications do not. The case names become the
// test names, so each one must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, ProxyRequestTest,
    ::testing::Values(
        // Line manager.
        RequestCase{"RequestSeizeLine", OT_LINE_MANAGER,
                    [](const Proxies& p) { p.lineManager.RequestSeizeLine(kNumber, HStudioBase(), true, 7); }, 1001,
                    "PNUM:2=4321 STU:5=-1,-1,-1 INSD:1=1 POS_:1=7", true},
        RequestCase{"RequestAcceptLine", OT_LINE_MANAGER,
                    [](const Proxies& p) { p.lineManager.RequestAcceptLine(false, HPhoneLineBase(), HStudioBase()); },
                    1002, "ACPT:1=0 LINE:5=-1,-1,-1 STU:5=-1,-1,-1", true},
        RequestCase{"RequestBusy", OT_LINE_MANAGER, [](const Proxies& p) { p.lineManager.RequestBusy(kNumber, true); },
                    1003, "PNUM:2=4321 _ON_:1=1", false},
        RequestCase{"Bind", OT_LINE_MANAGER, [](const Proxies& p) { p.lineManager.Bind(&p.group); }, 1000, "", true},
        RequestCase{"BindStudio", OT_LINE_MANAGER,
                    [](const Proxies& p) { p.LineManagerBody().BindStudio(HStudioBase()); }, 1007, "STDO:5=-1,-1,-1",
                    false},
        RequestCase{"UnbindStudio", OT_LINE_MANAGER,
                    [](const Proxies& p) { p.LineManagerBody().UnbindStudio(HStudioBase()); }, 1008, "STDO:5=-1,-1,-1",
                    false},
        RequestCase{"CreateTrombone", OT_LINE_MANAGER,
                    [](const Proxies& p) { p.LineManagerBody().CreateTrombone(HPhoneLineBase(), HPhoneLineBase()); },
                    1005, "LIN1:5=-1,-1,-1 LIN2:5=-1,-1,-1", false},
        // Phone line.
        RequestCase{"GetRoute64", OT_PHONE_LINE, [](const Proxies& p) { p.line.GetRoute64(); }, 3010, "", true},
        RequestCase{"Drop", OT_PHONE_LINE, [](const Proxies& p) { p.line.Drop(); }, 3001, "", false},
        RequestCase{"DialKey", OT_PHONE_LINE, [](const Proxies& p) { p.line.DialKey('\xE9'); }, 3002, "KEY_:1=-23",
                    false},
        RequestCase{"GetCallerId", OT_PHONE_LINE, [](const Proxies& p) { p.line.GetCallerId(); }, 3003, "", true},
        RequestCase{"GetCalledNumber", OT_PHONE_LINE, [](const Proxies& p) { p.line.GetCalledNumber(); }, 3004, "",
                    true},
        RequestCase{"GetFirstPhoneNumber", OT_PHONE_LINE,
                    [](const Proxies& p) {
                        // The position starts null. Because the list cache is empty, the call
                        // sends 3006.
                        HPhoneLineProxy::NumberPosition position = nullptr;
                        p.line.GetFirstPhoneNumber(position);
                    },
                    3006, "", true},
        RequestCase{"IsCalledNumber", OT_PHONE_LINE, [](const Proxies& p) { p.line.IsCalledNumber(kNumber); }, 3007,
                    "PNUM:2=4321", true},
        RequestCase{"IsIdle", OT_PHONE_LINE, [](const Proxies& p) { p.line.IsIdle(); }, 3008, "", true},
        RequestCase{"InUse", OT_PHONE_LINE, [](const Proxies& p) { p.line.InUse(); }, 3009, "", true},
        RequestCase{"IsInsideLine", OT_PHONE_LINE, [](const Proxies& p) { p.line.IsInsideLine(); }, 3011, "", true},
        RequestCase{"SetStudio", OT_PHONE_LINE, [](const Proxies& p) { p.line.SetStudio(nullptr); }, 3000,
                    "STU:5=-1,-1,-1", false},
        // Studio.
        RequestCase{"LMRingLine", OT_STUDIO, [](const Proxies& p) { p.studio.LMRingLine(p.CachedLine()); }, 2000,
                    "PLN:5=0,4,3 CNUM:2=4321 C_ID:2=555 POS_:1=4", true},
        RequestCase{"LMDropLine", OT_STUDIO, [](const Proxies& p) { p.studio.LMDropLine(p.CachedLine()); }, 2001,
                    "PLN:5=0,4,3 POS_:1=4", false},
        RequestCase{"LMAudioReady", OT_STUDIO, [](const Proxies& p) { p.studio.LMAudioReady(p.CachedLine()); }, 2002,
                    "PLN:5=0,4,3 POS_:1=4", false},
        RequestCase{"LMAudioClear", OT_STUDIO,
                    [](const Proxies& p) { HStudioBase(HNetObj(p.studio)).LMAudioClear(p.CachedLine()); }, 2017,
                    "PLN:5=0,4,3 POS_:1=4", false},
        RequestCase{"LMConnectLine", OT_STUDIO, [](const Proxies& p) { p.studio.LMConnectLine(p.CachedLine()); }, 2003,
                    "PLN:5=0,4,3 POS_:1=4", false},
        RequestCase{"LMUpdateLineState", OT_STUDIO,
                    [](const Proxies& p) { p.studio.LMUpdateLineState(p.CachedLine(), 0x0A10); }, 2004,
                    "PLN:5=0,4,3 LNUM:2=555 STAT:1=2576 POS_:1=4", false},
        RequestCase{"LMNotifyAvailableLineChange", OT_STUDIO,
                    [](const Proxies& p) { p.studio.LMNotifyAvailableLineChange(kNumber, 2, 1); }, 2005,
                    "PNUM:2=4321 NAVL:1=2 NUSD:1=1", false},
        RequestCase{"GetName", OT_STUDIO, [](const Proxies& p) { p.studio.GetName(); }, 2006, "", true},
        RequestCase{"GetPhoneNumberCount", OT_STUDIO, [](const Proxies& p) { p.studio.GetPhoneNumberCount(); }, 2007,
                    "", true},
        RequestCase{"GetDirectorCount", OT_STUDIO, [](const Proxies& p) { p.studio.GetDirectorCount(); }, 2010, "",
                    true},
        RequestCase{"GetDirectorName", OT_STUDIO, [](const Proxies& p) { p.studio.GetDirectorName(2); }, 2011,
                    "DNDX:1=2", true},
        RequestCase{"DirectorHasDevice", OT_STUDIO, [](const Proxies& p) { p.studio.DirectorHasDevice(1); }, 2014,
                    "DNDX:1=1", true},
        RequestCase{"IsDirectorProducer", OT_STUDIO, [](const Proxies& p) { p.studio.IsDirectorProducer(1); }, 2015,
                    "DNDX:1=1", true},
        RequestCase{"AttachFromAnApConsole", OT_STUDIO,
                    [](const Proxies& p) { p.studio.Attach(true, HDirDeviceBase(), "pw", "Dir", true); }, 2009,
                    "TLNT:1=1 DDEV:5=-1,-1,-1 PASS:2=pw DNAM:2=Dir ISAP:1=0", true},
        RequestCase{"AttachFromAnotherDevice", OT_STUDIO,
                    [](const Proxies& p) { p.studio.Attach(false, HDirDeviceBase(), "pw", "Dir", false); }, 2009,
                    "TLNT:1=0 DDEV:5=-1,-1,-1 PASS:2=pw DNAM:2=Dir ISAP:1=2", true},
        RequestCase{"HasPassword", OT_STUDIO, [](const Proxies& p) { p.studio.HasPassword(); }, 2013, "", true},
        RequestCase{"CheckPassword", OT_STUDIO, [](const Proxies& p) { p.studio.CheckPassword("pw"); }, 2016,
                    "PASS:2=pw", true},
        RequestCase{"IsActive", OT_STUDIO, [](const Proxies& p) { p.studio.IsActive(); }, 2018, "", true},
        RequestCase{"GetHybridCount", OT_STUDIO, [](const Proxies& p) { p.studio.GetHybridCount(); }, 2019, "", true},
        // Storage manager.
        RequestCase{"Read", OT_STORAGE_MANAGER,
                    [](const Proxies& p) {
                        // A fresh record to read into. Its content does not change the request.
                        CTaggedRecord record;
                        p.storage.Read("Users", "joe", &record);
                    },
                    6000, "PATH:2=Users NAME:2=joe", true},
        RequestCase{"Write", OT_STORAGE_MANAGER,
                    [](const Proxies& p) { p.storage.Write("Users", "joe", SmallRecord()); }, 6001,
                    "PATH:2=Users NAME:2=joe DATA:6", true},
        RequestCase{"Exists", OT_STORAGE_MANAGER, [](const Proxies& p) { p.storage.Exists("Users", "joe"); }, 6002,
                    "PATH:2=Users NAME:2=joe", true},
        RequestCase{"Delete", OT_STORAGE_MANAGER, [](const Proxies& p) { p.storage.Delete("Users", "joe"); }, 6003,
                    "PATH:2=Users NAME:2=joe", true},
        RequestCase{"DeletePath", OT_STORAGE_MANAGER, [](const Proxies& p) { p.storage.DeletePath("Users"); }, 6004,
                    "PATH:2=Users", true},
        RequestCase{"EnumSubPaths", OT_STORAGE_MANAGER, [](const Proxies& p) { p.storage.EnumSubPaths("Users"); }, 6005,
                    "PATH:2=Users", true},
        RequestCase{"EnumNestedNames", OT_STORAGE_MANAGER, [](const Proxies& p) { p.storage.EnumNestedNames("Users"); },
                    6006, "PATH:2=Users", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The trace keeps modules 0 and 20 only, so just the Unbind line is counted. Unbind unmaps the
// proxy from the group on this hub without asking the far side.
TEST_F(ProxyTest, OperationsThatStayOnThisHubSendNothing) {
    TraceCapture trace({0, 20});
    m_lineManager.Unbind(&m_group);
    ASSERT_EQ(m_group.unmapped.size(), 1u);
    EXPECT_EQ(m_group.unmapped[0], HLineManagerBase(HNetObj(m_lineManager)));
    EXPECT_EQ(trace.Count("CLineManager::Unbind(LMG)"), 1);

    m_line.SetHotlineReserved(true);
    EXPECT_TRUE(m_line.IsHotlineReserved());
    // The position stays kNoPosition until SetPosition is called, and then it reads back 6.
    EXPECT_EQ(m_line.GetPosition(), CPhoneLineProxy::kNoPosition) << "no position before the far studio sets one";
    m_line.SetPosition(6);
    EXPECT_EQ(m_line.GetPosition(), 6);
    EXPECT_FALSE(HPhoneLineBase(HNetObj(m_line)).IsIncoming());
    EXPECT_FALSE(HPhoneLineBase(HNetObj(m_line)).IsOnHold());

    // The far studio does not answer a show change, so the proxy does not wait for it.
    EXPECT_FALSE(HStudioBase(HNetObj(m_studio)).ChangeShow("show", "pw"));

    // No far object of any type served a request during any of these calls.
    for (uint32_t type : kTypes)
        EXPECT_TRUE(TakeServedInOrder(type).empty());
}

// invoke returns its result as text, so handles, bools, counts and strings compare in one form.
// When line is set, that trace text must appear exactly once.
struct FailureCase {
    const char* name;
    std::function<std::string(const Proxies&)> invoke;
    const char* result;
    // A line the operation writes, or null.
    const char* line;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ProxyFailureTest : public ProxyTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ProxyFailureTest, AFailedRequestGivesTheOperationsFailureResult) {
    const FailureCase& c = GetParam();
    // Reach comes before marking the hub dead, so building the proxies sends nothing while sends
    // fail.
    const Proxies proxies = Reach();
    // While the far hub is mostly dead, every send fails and no fake serves anything, which the
    // loop at the end checks.
    SetFarHostMostlyDead(true);
    TraceCapture trace({0, 20, 26, 44});
    EXPECT_EQ(c.invoke(proxies), c.result);
    // Only cases whose failure writes a trace line check one. The other cases show the failure
    // only in their result.
    if (c.line != nullptr) {
        EXPECT_EQ(trace.Count(c.line), 1) << c.line;
    }
    // The hub is marked alive again before checking that nothing was served.
    SetFarHostMostlyDead(false);
    for (uint32_t type : kTypes)
        EXPECT_TRUE(TakeServedInOrder(type).empty());
}

// Strings are quoted so that an empty result prints as '' and stays distinct from null. Handles
// print as "handle" or "empty".
std::string Text(bool value) { return value ? "true" : "false"; }
std::string Text(int32_t value) { return std::to_string(value); }
std::string Text(const char* value) { return value == nullptr ? "null" : "'" + std::string(value) + "'"; }
std::string Text(const HHandleBase& value) { return value.IsValid() ? "handle" : "empty"; }
// The text that operations without a result return, so they still fit the table.
const std::string kDone = "done";

// A failed request gives an empty handle, false, 0 or '', and LMRingLine gives -1. Operations
// without a result finish and write their failure line.
INSTANTIATE_TEST_SUITE_P(
    Table, ProxyFailureTest,
    ::testing::Values(
        FailureCase{"RequestSeizeLine",
                    [](const Proxies& p) { return Text(p.lineManager.RequestSeizeLine(kNumber, HStudioBase(), 0, 0)); },
                    "empty", nullptr},
        FailureCase{"RequestAcceptLine",
                    [](const Proxies& p) {
                        // The accept is asked with true, so false can only come from the failed
                        // request.
                        return Text(p.lineManager.RequestAcceptLine(true, HPhoneLineBase(), HStudioBase()));
                    },
                    "false", nullptr},
        FailureCase{"RequestBusy",
                    [](const Proxies& p) {
                        // The busy notice fails silently apart from its "SendFailed!" line.
                        p.lineManager.RequestBusy(kNumber, true);
                        return kDone;
                    },
                    "done", "SendFailed!"},
        FailureCase{"Bind",
                    [](const Proxies& p) {
                        // A failed first page maps nothing, so the group's size, 0, is the result.
                        p.lineManager.Bind(&p.group);
                        return Text(static_cast<int32_t>(p.group.mapped.size()));
                    },
                    "0", "CLineManagerProxy::Bind(LMG): SendRequest failed!"},
        FailureCase{"CreateTrombone",
                    [](const Proxies& p) {
                        // CreateTrombone writes its own "Send Failed" text and not "SendFailed!".
                        p.LineManagerBody().CreateTrombone(HPhoneLineBase(), HPhoneLineBase());
                        return kDone;
                    },
                    "done", "CreateTrombone:Send Failed"},
        FailureCase{"GetRoute64",
                    [](const Proxies& p) { return Text(p.line.GetRoute64() == nullptr ? "none" : "endpoint"); },
                    "'none'", nullptr},
        FailureCase{"DialKey",
                    [](const Proxies& p) {
                        // The key is dropped on a failed send, and only the trace line shows it.
                        p.line.DialKey('1');
                        return kDone;
                    },
                    "done", "SendFailed!"},
        FailureCase{"GetCallerIdOfAnEmptyCache",
                    [](const Proxies& p) {
                        // The cache is cleared first, so the caller id has to come from a request.
                        // A kept value would answer without sending.
                        HPhoneLineBase(HNetObj(p.line)).ClearCachedInfo();
                        return Text(p.line.GetCallerId());
                    },
                    "''", nullptr},
        FailureCase{"GetCalledNumberOfAnEmptyCache",
                    [](const Proxies& p) {
                        // As with the caller id, the empty cache forces the failing request, which
                        // then gives ''.
                        HPhoneLineBase(HNetObj(p.line)).ClearCachedInfo();
                        return Text(p.line.GetCalledNumber());
                    },
                    "''", nullptr},
        FailureCase{"GetFirstPhoneNumber",
                    [](const Proxies& p) {
                        // With the send failing, the list stays empty and the first number is
                        // null.
                        HPhoneLineProxy::NumberPosition position = nullptr;
                        return Text(p.line.GetFirstPhoneNumber(position) == nullptr ? "none" : "number");
                    },
                    "'none'", nullptr},
        FailureCase{"IsCalledNumber", [](const Proxies& p) { return Text(p.line.IsCalledNumber(kNumber)); }, "false",
                    nullptr},
        FailureCase{"IsIdle", [](const Proxies& p) { return Text(p.line.IsIdle()); }, "false", nullptr},
        FailureCase{"InUse", [](const Proxies& p) { return Text(p.line.InUse()); }, "false", nullptr},
        FailureCase{"IsInsideLine", [](const Proxies& p) { return Text(p.line.IsInsideLine()); }, "false", nullptr},
        FailureCase{"SetStudio",
                    [](const Proxies& p) {
                        // SetStudio with null still tries to send, and its failure is only traced.
                        p.line.SetStudio(nullptr);
                        return kDone;
                    },
                    "done", "SendFailed!"},
        FailureCase{"LMRingLine", [](const Proxies& p) { return Text(p.studio.LMRingLine(p.CachedLine())); }, "-1",
                    nullptr},
        FailureCase{"LMDropLine",
                    [](const Proxies& p) {
                        // LMDropLine reads the line from its caches, so only the send to the
                        // studio fails.
                        p.studio.LMDropLine(p.CachedLine());
                        return kDone;
                    },
                    "done", "SendFailed!"},
        FailureCase{"LMAudioReady",
                    [](const Proxies& p) {
                        // The audio-ready notice is lost with a "SendFailed!" line.
                        p.studio.LMAudioReady(p.CachedLine());
                        return kDone;
                    },
                    "done", "SendFailed!"},
        FailureCase{"LMUpdateLineState",
                    [](const Proxies& p) {
                        // The state update is lost the same way.
                        p.studio.LMUpdateLineState(p.CachedLine(), 1);
                        return kDone;
                    },
                    "done", "SendFailed!"},
        FailureCase{"LMNotifyAvailableLineChange",
                    [](const Proxies& p) {
                        // The failure line names the number in its stored form, 4321, and then the
                        // counts 3 and 0 as they were passed.
                        p.studio.LMNotifyAvailableLineChange(kNumber, 3, 0);
                        return kDone;
                    },
                    "done", "LMNotifyAvailableLineChange(4321,3,0): Send update failed!"},
        FailureCase{"GetName", [](const Proxies& p) { return Text(p.studio.GetName()); }, "''", nullptr},
        FailureCase{"GetPhoneNumberCount", [](const Proxies& p) { return Text(p.studio.GetPhoneNumberCount()); }, "0",
                    nullptr},
        FailureCase{"GetDirectorCount", [](const Proxies& p) { return Text(p.studio.GetDirectorCount()); }, "0",
                    nullptr},
        FailureCase{"GetDirectorName", [](const Proxies& p) { return Text(p.studio.GetDirectorName(0)); }, "''",
                    nullptr},
        FailureCase{"DirectorHasDevice", [](const Proxies& p) { return Text(p.studio.DirectorHasDevice(0)); }, "false",
                    nullptr},
        FailureCase{"IsDirectorProducer", [](const Proxies& p) { return Text(p.studio.IsDirectorProducer(0)); },
                    "false", nullptr},
        FailureCase{"Attach",
                    [](const Proxies& p) { return Text(p.studio.Attach(true, HDirDeviceBase(), "pw", "d", true)); },
                    "empty", nullptr},
        FailureCase{"HasPassword", [](const Proxies& p) { return Text(p.studio.HasPassword()); }, "false", nullptr},
        FailureCase{"CheckPassword", [](const Proxies& p) { return Text(p.studio.CheckPassword("pw")); }, "false",
                    nullptr},
        FailureCase{"IsActive", [](const Proxies& p) { return Text(p.studio.IsActive()); }, "false", nullptr},
        FailureCase{"GetHybridCount", [](const Proxies& p) { return Text(p.studio.GetHybridCount()); }, "0", nullptr},
        FailureCase{"StorageRead",
                    [](const Proxies& p) {
                        // The record starts with ID__ 5. A failed read must leave it as it was, so
                        // the result is "false 5".
                        CTaggedRecord record = SmallRecord();
                        const bool read = p.storage.Read("p", "r", &record);
                        return Text(read) + " " + std::to_string(record.GetInt(MakeTag("ID__")));
                    },
                    "false 5", nullptr},
        FailureCase{"StorageWrite", [](const Proxies& p) { return Text(p.storage.Write("p", "r", SmallRecord())); },
                    "false", nullptr},
        FailureCase{"StorageExists", [](const Proxies& p) { return Text(p.storage.Exists("p", "r")); }, "false",
                    nullptr},
        FailureCase{"StorageDelete", [](const Proxies& p) { return Text(p.storage.Delete("p", "r")); }, "false",
                    nullptr},
        FailureCase{"StorageDeletePath", [](const Proxies& p) { return Text(p.storage.DeletePath("p")); }, "false",
                    nullptr},
        FailureCase{"StorageEnumSubPaths",
                    [](const Proxies& p) { return Text(p.storage.EnumSubPaths("p").HasRecord()); }, "false", nullptr},
        FailureCase{"StorageEnumNestedNames",
                    [](const Proxies& p) { return Text(p.storage.EnumNestedNames("p").HasRecord()); }, "false",
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
