// A studio's configuration, its password, one studio line's own rules, and the requests of
// other hubs that a studio refuses.
#include "StudioTestSupport.h"

#include "objects/interfaces/tests/InterfaceMocks.h"

#include "foundation/Message.h"
#include "foundation/TaggedRecord.h"
#include "foundation/TraceModules.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectRef.h"

namespace calls_test {
namespace {

// A single studio line is checked here on its own, without a studio. A fresh line reports
// LINE_STATE_INVALID, and LineStateName turns a code that names no state into a fixed placeholder
// text.
TEST(StudioLineTest, RulesOfOneLine) {
    CStudioLine line;
    EXPECT_EQ(line.GetState(), LINE_STATE_INVALID);
    EXPECT_EQ(LineStateName(0x1100), std::string("<Unknown_Line_State!>"));
    EXPECT_EQ(LineStateName(LINE_STATE_READY_HOLD_NEXT), std::string("READY_NEXT"));

    // A reserved line is in use before it has a phone line, and others see it used elsewhere.
    line.SetLineState(LINE_STATE_RESERVED);
    EXPECT_TRUE(line.IsInUse());
    // The line body is released right after its handle is made, as every body in these tests is,
    // so from here on the handle keeps it.
    auto* body = new CPhoneLine(false);
    const HPhoneLineBase phoneLine(static_cast<CPhoneLineBase*>(body));
    body->Release();
    line.SetPhoneLine(phoneLine);
    auto* owner = new RecordingDirector(nullptr, "owner", false);
    const HCallDirector ownerHandle(static_cast<CCallDirectorBase*>(owner));
    owner->Release();
    line.SetOwner(ownerHandle);
    // The owner's handle sees the reserved state as it is; any other handle, here an empty one,
    // sees the line as used elsewhere.
    EXPECT_EQ(line.GetLineState(ownerHandle), LINE_STATE_RESERVED);
    EXPECT_EQ(line.GetLineState(HCallDirector()), LINE_STATE_USED_ELSEWHERE);
    line.SetLineState(LINE_STATE_HOLD);
    EXPECT_TRUE(line.GetPhoneLine().IsValid()) << "a held call keeps its phone line";
    // Locking is tried from hold first, where it must leave the state unchanged, and then from on
    // air, where it takes.
    line.ToggleLock();
    EXPECT_EQ(line.GetState(), LINE_STATE_HOLD) << "only calls at air, handset or speaker lock";
    line.SetLineState(LINE_STATE_ON_AIR);
    line.ToggleLock();
    EXPECT_TRUE(line.IsLocked());
    line.SetLineState(LINE_STATE_IDLE);
    EXPECT_FALSE(line.GetPhoneLine().IsValid()) << "idle lets the phone line go";
    // The order matters: going idle dropped the phone line, so this on-air line has none and the
    // lock toggle must leave its state alone.
    line.SetLineState(LINE_STATE_ON_AIR);
    line.ToggleLock();
    EXPECT_EQ(line.GetState(), LINE_STATE_ON_AIR) << "no lock without a phone line";
}

class StudioSetupTest : public StudioFixture {};

// The record asks for 30 lines in two columns. The studio keeps twelve lines, so the count is 12 ×
// 2 = 24, and the request for 30 trips one assert.
TEST_F(StudioSetupTest, ConfigurationRecordMapsItsPositionsAndCapsTheLineCount) {
    // The studio module's trace is captured so that the asserts and index errors raised while the
    // record is read can be counted.
    TraceCapture trace({trace_modules::kStudio.number});
    CTaggedRecord record(16, 16);
    record.SetIntByName("NLIN", 30);
    record.SetIntByName("COLS", 2);
    // The outside-line key is stored as a character code, and it reads back the same.
    record.SetIntByName("OKEY", '8');
    // Each position pairs a type tag with a number tag at the same position. Types 1 and 2 map the
    // number, type 0 leaves the position empty, type 3 trips an assert, and position 12 lies
    // beyond the twelve lines.
    const struct {
        const char* type;
        int32_t value;
        const char* numberTag;
        const char* number;
    } positions[] = {{"TY00", 1, "NM00", "500"},
                     {"TY01", 2, "NM01", "501"},
                     {"TY05", 0, "NM05", "505"},
                     {"TY06", 3, "NM06", "506"},
                     {"TY12", 1, "NM12", "512"}};
    for (const auto& position : positions) {
        record.SetIntByName(position.type, position.value);
        // Only the string store is checked, because a number that failed to store would make the
        // mapping checks below fail for the wrong reason.
        ASSERT_TRUE(record.SetStringByName(position.numberTag, position.number));
    }
    CStudio studio("configured", nullptr);
    // Configure and the queries after it run on the pump, where the studio's state is kept.
    OnPump([&] {
        EXPECT_TRUE(studio.Configure(&record));
        EXPECT_EQ(studio.GetPhoneNumberCount(), 24);
        EXPECT_FALSE(studio.IsActive()) << "two columns";
        EXPECT_EQ(studio.GetOutsideLineKey(), '8');
        EXPECT_TRUE(studio.GetLine(0)->HasMappedNumber(CPhoneNumber("500")));
        EXPECT_TRUE(studio.GetLine(0)->HasNumber());
        EXPECT_TRUE(studio.GetLine(1)->HasMappedNumber(CPhoneNumber("501")));
        EXPECT_FALSE(studio.GetLine(5)->HasNumber()) << "type 0 leaves the position unmapped";
        EXPECT_FALSE(studio.GetLine(6)->HasNumber()) << "type 3 is refused";
        // Two asserts in all: one for NLIN 30 and one for the type-3 position.
        EXPECT_EQ(trace.Count("Assert failed!"), 2) << "NLIN 30 and type 3";
        EXPECT_EQ(trace.Count("Invalid line index!"), 1) << "position 12";
        CPhoneNumber number;
        bool cannotMakeBusy = false;
        // Indexes 12 and -1 are both refused. GetLineStatus is given null out pointers and an
        // empty director, and it returns false for index 12.
        EXPECT_FALSE(studio.GetPhoneNumber(12, number, &cannotMakeBusy)) << "beyond the twelve lines";
        EXPECT_FALSE(studio.GetPhoneNumber(-1, number, &cannotMakeBusy));
        EXPECT_FALSE(studio.GetLineStatus(HCallDirector(), 12, nullptr, nullptr, nullptr));
    });
}

TEST_F(StudioSetupTest, PasswordsAndTheNewStudiosLineCount) {
    CStudio open("open", nullptr);
    // A studio built with a null password accepts a null password or any text, and reports that it
    // has none.
    EXPECT_TRUE(open.CheckPassword(nullptr));
    EXPECT_TRUE(open.CheckPassword("anything"));
    EXPECT_FALSE(open.HasPassword());
    EXPECT_EQ(open.GetPhoneNumberCount(), 12) << "a studio without a settings record shows its twelve lines";
    CStudio locked("locked", "secret");
    EXPECT_TRUE(locked.HasPassword());
    // The comparison is exact: a null password or a change in letter case fails.
    EXPECT_FALSE(locked.CheckPassword(nullptr));
    EXPECT_FALSE(locked.CheckPassword("Secret"));
    EXPECT_TRUE(locked.CheckPassword("secret"));
    OnPump([&] {
        // An attach with a wrong password and an empty device returns an invalid handle and adds
        // no director.
        EXPECT_FALSE(locked.Attach(false, HDirDeviceBase(), "wrong", "desk", false).IsValid());
        EXPECT_EQ(locked.GetDirectorCount(), 0);
    });
}

// A request from another hub, as the service hands it over: posted to the pump and run there.
void Deliver(CStudio& studio, uint32_t id, const std::function<void(CMessage&)>& fill) {
    // The request carries only its id and what the caller's fill puts in it.
    CMessage request(16, 16);
    request.SetId(id);
    fill(request);
    studio.Dispatch(request);
}

// None of these requests names something valid. Ids 2012 and 2099 are unknown, director indexes 7
// and -1 fall outside the fixture's two directors, and the state 0x1234 is refused.
TEST_F(StudioSetupTest, RequestsFromOtherHubsThatNameNothingValidChangeNothing) {
    // Both the error log and the studio module are captured, because the refusals counted below
    // are traced under both.
    TraceCapture trace({trace_modules::kAllErrorLog.number, trace_modules::kStudio.number});
    Deliver(*s, 2012, [](CMessage&) {});
    Deliver(*s, 2099, [](CMessage&) {});
    Deliver(*s, 2011, [](CMessage& request) { request.SetInt(MakeTag("DNDX"), 7); });
    Deliver(*s, 2014, [](CMessage& request) { request.SetInt(MakeTag("DNDX"), -1); });
    Deliver(*s, 2000, [](CMessage&) {});
    Deliver(*s, 2004, [](CMessage& request) { request.SetInt(MakeTag("STAT"), LINE_STATE_ON_AIR); });
    Deliver(*s, 2004, [](CMessage& request) { request.SetInt(MakeTag("STAT"), 0x1234); });
    Deliver(*s, 2009, [](CMessage& request) { ASSERT_TRUE(request.SetString(MakeTag("DNAM"), "intruder")); });
    // Settle lets every posted request run before the traces are counted.
    Settle();
    EXPECT_EQ(trace.Count("Unknown message (2012)"), 1);
    EXPECT_EQ(trace.Count("Unknown message (2099)"), 1);
    EXPECT_EQ(trace.Count("Director index 7 out of range"), 1);
    EXPECT_EQ(trace.Count("Director index -1 out of range"), 1);
    EXPECT_EQ(trace.Count("Attach without a director device refused"), 1);
    EXPECT_EQ(trace.Count("Unknown line state 0x1234 refused"), 1);
    OnPump([&] {
        // The producer and the talent from the fixture are still the only directors, no line went
        // on air, and nothing is queued to ring.
        EXPECT_EQ(s->GetDirectorCount(), 2);
        for (int i = 0; i < CStudio::kLineCount; ++i)
            EXPECT_NE(StateOf(i), LINE_STATE_ON_AIR);
        EXPECT_TRUE(s->GetRingQueue().empty());
    });
}

TEST_F(StudioSetupTest, AvailabilityFromAnotherHubReachesTheLines) {
    Deliver(*s, 2005, [](CMessage& request) {
        ASSERT_TRUE(request.SetString(MakeTag("PNUM"), CPhoneNumber("100")));
        request.SetInt(MakeTag("NAVL"), -1);
        request.SetInt(MakeTag("NUSD"), 0);
    });
    Settle();
    OnPump([&] { EXPECT_EQ(StateOf(0), LINE_STATE_BUSY_ALL); });
}

TEST_F(StudioSetupTest, DetachingTheLastDirectorTakesTheStudioOutOfTheDirectory) {
    OnPump([&] {
        CObjDirWriteLock directory;
        // The studio is registered on the pump, so the test can see the last detach remove it
        // again.
        ASSERT_TRUE(directory->RegisterObj(HNetObj(studio), 0));
    });
    OnPump([&] {
        s->Detach(Handle(producer));
        EXPECT_EQ(s->GetDirectorCount(), 1);
        // With one director left, the studio keeps its directory index.
        EXPECT_TRUE(s->HasIndex());
        s->Detach(Handle(talent));
        EXPECT_EQ(s->GetDirectorCount(), 0);
        CObjDirReadLock directory;
        EXPECT_FALSE(directory->FindObject(0, OT_STUDIO, s->GetIndex()).IsValid());
    });
}

TEST_F(StudioSetupTest, AudioReadyFromAnotherHubGivesTheLineItsRouteAddress) {
    using ::testing::NiceMock;
    // NiceMock lets the line's other calls through unchecked, so only the route call below is
    // verified.
    auto* line = new NiceMock<interface_mocks::MockPhoneLine>;
    const HPhoneLineBase handle = interface_mocks::Adopt<HPhoneLineBase>(line);
    OnPump([&] {
        CObjDirWriteLock directory;
        // Registering the mock lets the object reference in the request resolve to it.
        ASSERT_TRUE(directory->RegisterObj(HNetObj(handle), 0));
    });
    // The route reference is three values: host, device and channel of the line's timeslot.
    EXPECT_CALL(*line, SetRoute64Address(7u, 2, 5, 0u));
    Deliver(*s, 2002, [&](CMessage& request) {
        ASSERT_TRUE(SetObjectRef(request, MakeTag("PLN"), handle));
        const uint32_t route[] = {7, 2, 5};
        ASSERT_TRUE(request.SetDwordArray(MakeTag("RRFT"), 3, route));
    });
    Settle();
    // The mock is unregistered so that the directory does not keep it past the test.
    OnPump([&] {
        CObjDirWriteLock directory;
        EXPECT_TRUE(directory->UnregisterObj(HNetObj(handle)));
    });
}

}  // namespace
}  // namespace calls_test
