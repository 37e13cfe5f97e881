// The handling of console requests by a connection's sessions: the answer of every request, the
// log-in gate, the users' passwords and the master users, the show lists, the session numbers
// and limits, and the news of a hub gone.
#include "directors/ap/APSessionTable.h"

#include "directors/ap/APProtocol.h"
#include "directors/ap/tests/APTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ap;
using namespace ap_test;
using ::testing::_;
using ::testing::Return;

namespace {

// Fixture that puts a session table over the directory, storage, studio and director of
// DirectoryFixture. The table sends its answers into writer, and the helpers read them back from
// there. table is declared after writer, so it is destroyed first.
class SessionTableTest : public DirectoryFixture {
public:
    // The table is dropped before the base fixture unregisters the studio and storage and destroys
    // the directory, so no session is still open while they go away.
    void TearDown() override {
        table.reset();
        DirectoryFixture::TearDown();
    }

    // Sends the request and returns the records it was answered with.
    std::vector<CTaggedRecord> Send(const CTaggedRecord& request,
                                    CAPSessionTable::Outcome expected = CAPSessionTable::Outcome::Continue) {
        // EXPECT rather than ASSERT, so the records are still taken on a wrong outcome. Take
        // empties the writer, so each call sees only the answer to its own request.
        EXPECT_EQ(table->Handle(request), expected);
        return writer.Take();
    }
    // The reply's code to the request.
    int32_t CodeOf(const CTaggedRecord& request) {
        // The reply is searched from the end because list items or a connect answer come before
        // it.
        const std::vector<CTaggedRecord> answer = Send(request);
        const CTaggedRecord* reply = LastOf(answer, MSG_REPLY);
        // -1 is no code any test expects, so a missing reply fails the caller's comparison instead
        // of crashing.
        return reply != nullptr ? reply->GetInt(tag::ENUM) : -1;
    }
    // Logs in on the given session, 0 by default. Per the tests, 1 means success, 1002 an unknown
    // user and 1003 a wrong password.
    int32_t Connect(const char* user, const char* password, int32_t session = 0) {
        CTaggedRecord request = Request(REQ_CONNECT, session);
        EXPECT_TRUE(request.SetString(tag::USER, user));
        EXPECT_TRUE(request.SetString(tag::PASS, password));
        return CodeOf(request);
    }
    // Joins "Morning" on hubA. The fixture's studio accepts only "pw": that gives 5, and any other
    // password gives 5002 unless the session belongs to a master.
    int32_t JoinMorning(const char* password = "pw", int32_t session = 0) {
        CTaggedRecord request = Request(REQ_CONNECT_TO_SHOW, session);
        EXPECT_TRUE(request.SetString(tag::SHOW, "Morning"));
        EXPECT_TRUE(request.SetString(tag::PASS, password));
        EXPECT_TRUE(request.SetString(tag::HOST, "hubA"));
        return CodeOf(request);
    }

    RecordingWriter writer;
    // Built by the default member initializer only once per fixture object, so tests that rerun
    // SetUp must rebuild it themselves.
    std::unique_ptr<CAPSessionTable> table = std::make_unique<CAPSessionTable>(writer, SAPSessionOptions{});
};

// Where a request is sent from, and what the session must have reached first.
enum class Stage { LoggedIn, OnShow, Attached };

// One row of the answer table: the request, how far the session gets before it, and the code its
// reply must carry.
struct RequestCase {
    int32_t request;
    Stage stage;
    // Sets the request's fields and the world's answers.
    std::function<void(CTaggedRecord&, SessionTableTest&)> prepare;
    int32_t expected;
};

}  // namespace

// For each request, the success code and each failure code the table shows, such as 4, 4001 and
// 4002 for a show change. Each case runs on a freshly built fixture.
TEST_F(SessionTableTest, EveryRequestAnswersItsSuccessAndFailureCodes) {
    const auto none = [](CTaggedRecord&, SessionTableTest&) {};
    const auto show = [](const char* name, const char* password) {
        // Captures the two pointers by value. They point at string literals, so they outlive the
        // lambda.
        return [=](CTaggedRecord& r, SessionTableTest&) {
            EXPECT_TRUE(r.SetString(tag::SHOW, name));
            EXPECT_TRUE(r.SetString(tag::PASS, password));
            EXPECT_TRUE(r.SetString(tag::HOST, "hubA"));
        };
    };
    // Removes the storage manager after log-in, which itself needs the stored users. The list
    // requests then fail with their x001 codes, such as 2001 or 22001.
    const auto noStorage = [](CTaggedRecord&, SessionTableTest& t) { t.Unregister(HNetObj(t.storageHandle)); };
    // ChangeShow is expected exactly once. Its result picks the answer: false gives 4002 and true
    // gives 4.
    const auto changeShow = [](bool result) {
        return [=](CTaggedRecord& r, SessionTableTest& t) {
            EXPECT_TRUE(r.SetString(tag::SHOW, "Evening"));
            EXPECT_CALL(*t.studio, ChangeShow(_, _)).WillOnce(Return(result));
        };
    };
    // An empty director handle from Attach turns both attach requests into their second failure:
    // 7002 or 8002.
    const auto attachFails = [](CTaggedRecord& r, SessionTableTest& t) {
        EXPECT_TRUE(r.SetString(tag::DNAM, "Nobody"));
        EXPECT_CALL(*t.studio, Attach(_, _, _, _, _)).WillOnce(Return(HAppDirBase()));
    };
    std::vector<RequestCase> cases = {
        {REQ_ENUMERATE_SHOWS, Stage::LoggedIn, none, 2},
        {REQ_ENUMERATE_SHOWS, Stage::LoggedIn, noStorage, 2001},
        {REQ_ENUMERATE_HOSTS_FOR_SHOW, Stage::LoggedIn, none, 3},
        {REQ_ENUMERATE_HOSTS_FOR_SHOW, Stage::LoggedIn, noStorage, 3001},
        {REQ_CHANGE_SHOW, Stage::LoggedIn, none, 4001},
        {REQ_CHANGE_SHOW, Stage::OnShow, changeShow(false), 4002},
        {REQ_CHANGE_SHOW, Stage::OnShow, changeShow(true), 4},
        {REQ_CONNECT_TO_SHOW, Stage::LoggedIn, show("Morning", "pw"), 5},
        {REQ_CONNECT_TO_SHOW, Stage::LoggedIn, show("Evening", "pw"), 5001},
        {REQ_CONNECT_TO_SHOW, Stage::LoggedIn, show("Morning", "wrong"), 5002},
        {REQ_ENUMERATE_DIRECTORS, Stage::OnShow, none, 6},
        {REQ_ENUMERATE_DIRECTORS, Stage::LoggedIn, none, 6001},
        {REQ_ATTACH_TO_DIRECTOR, Stage::OnShow, none, 7},
        {REQ_ATTACH_TO_DIRECTOR, Stage::LoggedIn, none, 7001},
        {REQ_ATTACH_TO_DIRECTOR, Stage::OnShow, attachFails, 7002},
        {REQ_ATTACH_AS_TALENT, Stage::OnShow, none, 8},
        {REQ_ATTACH_AS_TALENT, Stage::LoggedIn, none, 8001},
        {REQ_ATTACH_AS_TALENT, Stage::OnShow, attachFails, 8002},
        {REQ_ENUMERATE_SHOWS_FOR_HOST, Stage::LoggedIn, none, 22},
        {REQ_ENUMERATE_SHOWS_FOR_HOST, Stage::LoggedIn, noStorage, 22001},
    };
    // Every button and text: success when attached, "Not attached to show!" when only on a show.
    for (int32_t request = REQ_BUSY_ALL_BUTTON; request <= REQ_UPDATE_ALL; ++request) {
        cases.push_back({request, Stage::Attached, none, SuccessCode(request)});
        cases.push_back({request, Stage::OnShow, none, FailureCode(request, 1)});
    }
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(testing::Message() << RequestName(c.request) << " expecting " << c.expected);
        // The whole fixture is rebuilt so that storage removed or expectations set by the previous
        // case do not leak into this one.
        TearDown();
        SetUp();
        // Base TearDown and SetUp do not recreate the table, and the member initializer ran only
        // once, so it is made here.
        table = std::make_unique<CAPSessionTable>(writer, SAPSessionOptions{});
        // "guest" has no stored password, so an empty one logs in.
        ASSERT_EQ(Connect("guest", ""), 1);
        if (c.stage != Stage::LoggedIn) {
            ASSERT_EQ(JoinMorning(), 5);
        }
        if (c.stage == Stage::Attached) {
            // Attaching as talent here uses the studio's default Attach, before prepare can set a
            // stricter expectation.
            ASSERT_EQ(CodeOf(Request(REQ_ATTACH_AS_TALENT)), 8);
        }
        CTaggedRecord request = Request(c.request);
        c.prepare(request, *this);
        const std::vector<CTaggedRecord> answer = Send(request);
        ASSERT_FALSE(answer.empty());
        // The reply is the last record. Anything before it is a list item.
        const CTaggedRecord& reply = answer.back();
        EXPECT_EQ(static_cast<int32_t>(reply.GetId()), MSG_REPLY);
        EXPECT_EQ(reply.GetInt(tag::ENUM), c.expected);
        // Checked non-null first, so that every expected code is proven to have a text before
        // comparing strings.
        ASSERT_NE(ResultText(c.expected), nullptr);
        EXPECT_STREQ(reply.GetString(tag::ETXT), ResultText(c.expected));
        ::testing::Mock::VerifyAndClearExpectations(studio);
    }
}

// Each row logs in on session 3 at a fresh table. The answer must be a connect answer (RET 1 only
// for code 1) followed by a reply.
TEST_F(SessionTableTest, ConnectAnswersFirstAndChecksUsersAndPasswords) {
    struct {
        const char* user;
        const char* password;
        int32_t code;
        bool master;
    } const cases[] = {
        {"alice", "Secret", 1, false},      {"alice", "sECRET", 1, false},  // the check ignores case
        {"alice", "wrong", 1003, false},    {"nobody", "Secret", 1002, false},
        {"guest", "anything", 1, false},  // no stored password: any password, never a master
        {"brascot-ops", "master", 1, true}, {"brascot-ops", "wrong", 1003, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + std::string("/") + c.password);
        // A fresh table per row, so an earlier successful log-in on session 3 cannot make a later
        // one look kept.
        table = std::make_unique<CAPSessionTable>(writer, SAPSessionOptions{});
        CTaggedRecord request = Request(REQ_CONNECT, 3);
        ASSERT_TRUE(request.SetString(tag::USER, c.user));
        ASSERT_TRUE(request.SetString(tag::PASS, c.password));
        const std::vector<CTaggedRecord> answer = Send(request);
        // Exactly two records: the connect answer, then the reply. No other item is sent.
        ASSERT_EQ(answer.size(), 2u);
        EXPECT_EQ(static_cast<int32_t>(answer[0].GetId()), MSG_CONNECT_ANSWER);
        EXPECT_EQ(answer[0].GetInt(tag::RET), c.code == 1 ? 1 : 0);
        // The reply echoes the request's session number, 3, not 0.
        EXPECT_EQ(answer[1].GetInt(tag::SSN), 3);
        EXPECT_EQ(answer[1].GetInt(tag::ENUM), c.code);
        EXPECT_STREQ(answer[1].GetString(tag::ETXT), ResultText(c.code));
        // A session that has not logged in is not kept.
        const CAPCore* session = table->GetSession(3);
        // The session exists exactly when the code is 1.
        ASSERT_EQ(session != nullptr, c.code == 1);
        if (session != nullptr) {
            EXPECT_EQ(session->IsMasterUser(), c.master);
        }
    }
}

// Sessions 0 and 1 are used side by side. Alice's wrong show password fails with 5002, while the
// master on session 1 joins with it and gets 5.
TEST_F(SessionTableTest, OnlyAMasterSkipsTheShowPassword) {
    ASSERT_EQ(Connect("alice", "Secret"), 1);
    EXPECT_EQ(JoinMorning("wrong"), 5002);
    ASSERT_EQ(Connect("brascot-ops", "master", 1), 1);
    EXPECT_EQ(JoinMorning("wrong", 1), 5);
    // A master's mistyped log-in again keeps the master's session.
    ASSERT_EQ(Connect("brascot-ops", "guess", 1), 1003);
    EXPECT_EQ(JoinMorning("wrong", 1), 5);
    // A log-in of a user that is no master ends the master's rights.
    ASSERT_EQ(Connect("alice", "Secret", 1), 1);
    EXPECT_EQ(JoinMorning("wrong", 1), 5002);
}

// Carol's stored password is plain text. After the first log-in the stored field no longer reads
// "Plain", yet "plain" still passes and "other" still fails.
TEST_F(SessionTableTest, ClearTextPasswordIsComparedWithoutCaseAndStoredHashed) {
    ASSERT_TRUE(storage->Write("Users", "carol", TextRecord({{"PASS", "Plain"}})));
    EXPECT_EQ(Connect("carol", "PLAIN"), 1);
    CTaggedRecord stored;
    ASSERT_TRUE(storage->Read("Users", "carol", &stored));
    EXPECT_STRNE(stored.GetString(MakeTag("PASS")), "Plain");
    EXPECT_EQ(Connect("carol", "plain"), 1);
    EXPECT_EQ(Connect("carol", "other"), 1003);
}

TEST_F(SessionTableTest, RequestsBeforeLogInAreRefusedWithTheirOwnFailureAndNotCarriedOut) {
    // None of these may be reached before a log-in, whatever the request.
    EXPECT_CALL(*studio, Attach(_, _, _, _, _)).Times(0);
    EXPECT_CALL(*studio, CheckPassword(_)).Times(0);
    EXPECT_CALL(*director, LineButton(_, _)).Times(0);
    // Counts storage writes, which must be unchanged at the end, so the refused requests write
    // nothing.
    const int readsBefore = storage->Writes();
    const auto refusedAsItself = [&](int32_t request) {
        SCOPED_TRACE(RequestName(request));
        const std::vector<CTaggedRecord> answer = Send(Request(request));
        // A single record, the reply, with the request's own first failure code.
        ASSERT_EQ(answer.size(), 1u) << "no items before the reply";
        EXPECT_EQ(answer[0].GetInt(tag::ENUM), FailureCode(request, 1));
        EXPECT_STREQ(answer[0].GetString(tag::ETXT), ResultText(FailureCode(request, 1)));
    };
    // Covers every request id from REQ_ENUMERATE_SHOWS up to, but not including, kRequestCount.
    for (int32_t request = REQ_ENUMERATE_SHOWS; request < kRequestCount; ++request)
        refusedAsItself(request);
    // A failed log-in does not open the gate either, nor does it change the answers; no request
    // before a log-in keeps a session.
    ASSERT_EQ(Connect("alice", "wrong"), 1003);
    // After the failed log-in, joining answers 5001, the not-logged-in failure, not 5002.
    EXPECT_EQ(JoinMorning(), 5001);
    ASSERT_EQ(Connect("nobody", "x"), 1002);
    refusedAsItself(REQ_ENUMERATE_SHOWS);
    EXPECT_EQ(storage->Writes(), readsBefore);
    // kSessionSlots slots, numbered from 0, are all still empty.
    for (int32_t slot = 0; slot < kSessionSlots; ++slot)
        EXPECT_EQ(table->GetSession(slot), nullptr) << slot;
}

// A master attached as talent tries three failing log-ins on its session: a wrong password (1003),
// an unknown user (1002) and a missing storage manager (1001).
TEST_F(SessionTableTest, AFailedLogInAgainCostsTheSessionNothingItHad) {
    // With the storage manager unregistered, even Alice's correct password fails, with 1001.
    const auto noStorage = [](SessionTableTest& t) { t.Unregister(HNetObj(t.storageHandle)); };
    const auto keep = [](SessionTableTest&) {};
    struct {
        const char* user;
        const char* password;
        std::function<void(SessionTableTest&)> prepare;
        int32_t code;
    } const cases[] = {
        {"alice", "wrong", keep, 1003},
        {"nobody", "x", keep, 1002},
        {"alice", "Secret", noStorage, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TearDown();
        SetUp();
        table = std::make_unique<CAPSessionTable>(writer, SAPSessionOptions{});
        ASSERT_EQ(Connect("brascot-ops", "master"), 1);
        ASSERT_EQ(JoinMorning(), 5);
        ASSERT_EQ(CodeOf(Request(REQ_ATTACH_AS_TALENT)), 8);
        // The failed log-in must not detach the director. The line button afterwards must still
        // reach it with its arguments.
        EXPECT_CALL(*director, DetachDirDevice(_)).Times(0);
        EXPECT_CALL(*director, LineButton(2, 1));
        // Runs after the master's log-in, because that log-in needs the storage manager the
        // noStorage row removes.
        c.prepare(*this);
        ASSERT_EQ(Connect(c.user, c.password), c.code);
        const CAPCore* session = table->GetSession(0);
        ASSERT_NE(session, nullptr);
        EXPECT_TRUE(session->IsMasterUser());
        CTaggedRecord line = Request(REQ_LINE_BUTTON);
        line.SetInt(tag::LINE, 2);
        line.SetInt(tag::COL, 1);
        EXPECT_EQ(CodeOf(line), 14) << "still attached to its director";
        ::testing::Mock::VerifyAndClearExpectations(director);
    }
}

// The calls must reach the director in exactly this order, each with the arguments traced from its
// request.
TEST_F(SessionTableTest, ButtonsReachTheDirectorWithTheirArguments) {
    ASSERT_EQ(Connect("alice", "Secret"), 1);
    ASSERT_EQ(JoinMorning(), 5);
    ASSERT_EQ(CodeOf(Request(REQ_ATTACH_AS_TALENT)), 8);
    ::testing::InSequence order;
    EXPECT_CALL(*director, LineButton(3, 1));
    EXPECT_CALL(*director, DialKey('*'));
    EXPECT_CALL(*director, DialKey('#'));
    EXPECT_CALL(*director, DialKey('#'));
    EXPECT_CALL(*director, DialKey('7'));
    EXPECT_CALL(*director, DelayDumpButton(false));
    EXPECT_CALL(*director, Text(2, 4, ::testing::StrEq("hello")));
    CTaggedRecord line = Request(REQ_LINE_BUTTON);
    line.SetInt(tag::LINE, 3);
    line.SetInt(tag::COL, 1);
    EXPECT_EQ(CodeOf(line), 14);
    // Per the expectations, 10 becomes '*', 11 becomes '#', 35 (the character code of '#') stays
    // '#', and 7 becomes '7'.
    for (int32_t key : {10, 11, 35, 7}) {
        CTaggedRecord dial = Request(REQ_DIAL_KEY);
        dial.SetInt(tag::KEY, key);
        EXPECT_EQ(CodeOf(dial), 11);
    }
    CTaggedRecord dump = Request(REQ_DELAY_DUMP_BUTTON);
    dump.SetInt(tag::DOWN, 0x100);  // only the low 8 bits count
    // 0x100 has zero in its low byte, so the director sees DelayDumpButton(false).
    EXPECT_EQ(CodeOf(dump), 10);
    CTaggedRecord text = Request(REQ_POST_TEXT);
    text.SetInt(tag::TTYP, 2);
    text.SetInt(tag::LINE, 4);
    ASSERT_TRUE(text.SetString(tag::TEXT, "hello"));
    EXPECT_EQ(CodeOf(text), 19);
}

TEST_F(SessionTableTest, LeavingAShowDetachesTheDirectorAndSilencesTheDevice) {
    ASSERT_EQ(Connect("alice", "Secret"), 1);
    ASSERT_EQ(JoinMorning(), 5);
    HDirDeviceBase attachedDevice;
    // Attach must get true, the show password "pw", the director name "Prod" and true. The device
    // it is handed is kept to check the later detach.
    EXPECT_CALL(*studio, Attach(true, _, ::testing::StrEq("pw"), ::testing::StrEq("Prod"), true))
        .WillOnce([&](bool, HDirDeviceBase device, const char*, const char*, bool) {
            attachedDevice = device;
            return directorHandle;
        });
    CTaggedRecord attach = Request(REQ_ATTACH_TO_DIRECTOR);
    ASSERT_TRUE(attach.SetString(tag::DNAM, "Prod"));
    ASSERT_EQ(CodeOf(attach), 7);
    ASSERT_TRUE(attachedDevice.IsValid());
    // Joining "Morning" again must detach exactly the device the attach used.
    EXPECT_CALL(*director, DetachDirDevice(attachedDevice));
    ASSERT_EQ(JoinMorning(), 5);
    // After rejoining, the session is only on a show, so the mute button fails with 15001.
    EXPECT_EQ(CodeOf(Request(REQ_MUTE_BUTTON)), 15001);
}

TEST_F(SessionTableTest, ShowInfoFollowsTheStudioColumns) {
    ASSERT_EQ(Connect("alice", "Secret"), 1);
    for (const bool threeColumn : {true, false}) {
        // The studio's IsActive picks the layout: true gives 12 lines and 4 hybrids, false gives
        // 24 lines and 2.
        EXPECT_CALL(*studio, IsActive()).WillOnce(Return(threeColumn));
        CTaggedRecord request = Request(REQ_CONNECT_TO_SHOW);
        ASSERT_TRUE(request.SetString(tag::SHOW, "Morning"));
        ASSERT_TRUE(request.SetString(tag::PASS, "pw"));
        ASSERT_TRUE(request.SetString(tag::HOST, "hubA"));
        const std::vector<CTaggedRecord> answer = Send(request);
        ASSERT_EQ(answer.size(), 2u);
        EXPECT_EQ(static_cast<int32_t>(answer[0].GetId()), MSG_SHOW_INFO);
        EXPECT_EQ(answer[0].GetInt(tag::NLIN), threeColumn ? 12 : 24);
        EXPECT_EQ(answer[0].GetInt(tag::NHYB), threeColumn ? 4 : 2);
        EXPECT_EQ(answer[1].GetInt(tag::ENUM), 5);
    }
}

// "Morning" is both running and stored, yet it is listed once, first, as active on hubA with a
// password. "Evening" is only stored, with no PASS field, so it is inactive, without a password,
// and last.
TEST_F(SessionTableTest, ShowListNamesRunningShowsFirstAndEachShowOnce) {
    ASSERT_TRUE(storage->Write("Show Definitions", "Evening", CTaggedRecord()));
    ASSERT_EQ(Connect("alice", "Secret"), 1);
    const std::vector<CTaggedRecord> answer = Send(Request(REQ_ENUMERATE_SHOWS));
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_STREQ(answer[0].GetString(tag::SHOW), "Morning");
    EXPECT_EQ(answer[0].GetInt(tag::ACTV), 1);
    EXPECT_STREQ(answer[0].GetString(tag::HOST), "hubA");
    EXPECT_EQ(answer[0].GetInt(tag::PASS), 1);
    EXPECT_EQ(answer[0].GetInt(tag::LAST), 0);
    EXPECT_STREQ(answer[1].GetString(tag::SHOW), "Evening");
    EXPECT_EQ(answer[1].GetInt(tag::ACTV), 0);
    EXPECT_EQ(answer[1].GetInt(tag::PASS), 0);
    EXPECT_EQ(answer[1].GetInt(tag::LAST), 1);
    // The third record is the reply, with code 2.
    EXPECT_EQ(answer[2].GetInt(tag::ENUM), 2);
}

TEST_F(SessionTableTest, EmptyListsSendOneEmptyLastItem) {
    ASSERT_EQ(Connect("alice", "Secret"), 1);
    // With the studio unregistered, no show is running, so the lists come only from storage.
    Unregister(HNetObj(studioHandle));
    ASSERT_TRUE(storage->Write("Host Shows", "hubB", CTaggedRecord()));
    // Morning's stored host list names only "hubZ". The answer is still a single empty item.
    ASSERT_TRUE(storage->Write("Show Hosts", "Morning", TextRecord({{"0000", "hubZ"}})));
    struct {
        int32_t request;
        const char* field;
        const char* value;
        int32_t itemId;
    } const cases[] = {
        {REQ_ENUMERATE_SHOWS_FOR_HOST, "HOST", "hubB", MSG_HOST_SHOW_ITEM},
        {REQ_ENUMERATE_HOSTS_FOR_SHOW, "SHOW", "Morning", MSG_HOST_ITEM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(RequestName(c.request));
        CTaggedRecord request = Request(c.request);
        ASSERT_TRUE(request.SetString(MakeTag(c.field), c.value));
        const std::vector<CTaggedRecord> answer = Send(request);
        ASSERT_EQ(answer.size(), 2u);
        EXPECT_EQ(static_cast<int32_t>(answer[0].GetId()), c.itemId);
        EXPECT_EQ(answer[0].GetInt(tag::LAST), 1);
        // An empty field, of length 1, marked as the last item.
        EXPECT_EQ(answer[0].GetFieldLength(c.itemId == MSG_HOST_ITEM ? tag::HOST : tag::SHOW), 1u);
    }
}

TEST_F(SessionTableTest, SessionNumbersAreCheckedAndOddIdsEndOrAreSkipped) {
    // 128 is out of range, while 127 below is accepted. The refusal goes out on session 0 with
    // kBadSessionCode, and no session is kept.
    CTaggedRecord bad = Request(REQ_CONNECT, 128);
    std::vector<CTaggedRecord> answer = Send(bad);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].GetInt(tag::SSN), 0);
    EXPECT_EQ(answer[0].GetInt(tag::ENUM), kBadSessionCode);
    EXPECT_STREQ(answer[0].GetString(tag::ETXT), "Bad session id!");
    EXPECT_EQ(table->GetSession(0), nullptr);
    EXPECT_EQ(Connect("alice", "Secret", 127), 1);
    // This id is dropped silently, and the connection continues.
    EXPECT_TRUE(Send(Request(kIgnoredRequestId)).empty());
    // Ids 22 and -2 end the connection without any answer.
    EXPECT_TRUE(Send(Request(22), CAPSessionTable::Outcome::End).empty());
    EXPECT_TRUE(Send(Request(-2), CAPSessionTable::Outcome::End).empty());
}

TEST_F(SessionTableTest, SessionsBeyondTheHubLimitAreRefusedLikeAFailedRequest) {
    SAPSessionOptions options;
    // Room for exactly one more session. Session 0 takes it, and session 1 is then refused.
    options.maxSessions = CAPSessionTable::CountAllSessions() + 1;
    table = std::make_unique<CAPSessionTable>(writer, options);
    EXPECT_EQ(Connect("alice", "Secret", 0), 1);
    const std::vector<CTaggedRecord> refused = [&] {
        CTaggedRecord request = Request(REQ_CONNECT, 1);
        EXPECT_TRUE(request.SetString(tag::USER, "alice"));
        EXPECT_TRUE(request.SetString(tag::PASS, "Secret"));
        return Send(request);
    }();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].GetInt(tag::RET), 0);
    // The refusal looks like an unknown user: RET 0, code 1002, echoed on session 1.
    EXPECT_EQ(refused[1].GetInt(tag::ENUM), 1002);
    EXPECT_EQ(refused[1].GetInt(tag::SSN), 1);
    // Other requests take no session before a log-in: refused with their own failure.
    EXPECT_EQ(CodeOf(Request(REQ_ENUMERATE_SHOWS, 2)), 2001);
    EXPECT_EQ(table->GetSession(1), nullptr);
}

TEST_F(SessionTableTest, AHubGoneTellsOnlyTheSessionsOnItsStudios) {
    // A second studio, "Late", on host 7 named "hubB", that accepts any password.
    auto* far = new ::testing::NiceMock<interface_mocks::MockStudio>();
    far->SetHostId(7);
    const HStudioBase farHandle = interface_mocks::Adopt<HStudioBase>(far);
    ON_CALL(*far, GetName()).WillByDefault([] { return CRefString("Late"); });
    ON_CALL(*far, CheckPassword(_)).WillByDefault(Return(true));
    CGlobalObjDirectory::GetInstance()->SetHostName(7, "hubB");
    Register(HNetObj(farHandle), 7);
    // Session 0 joins "Morning" on host 1, and session 1 joins "Late" on host 7.
    ASSERT_EQ(Connect("alice", "Secret", 0), 1);
    ASSERT_EQ(JoinMorning("pw", 0), 5);
    ASSERT_EQ(Connect("alice", "Secret", 1), 1);
    CTaggedRecord join = Request(REQ_CONNECT_TO_SHOW, 1);
    ASSERT_TRUE(join.SetString(tag::SHOW, "Late"));
    ASSERT_TRUE(join.SetString(tag::HOST, "hubB"));
    ASSERT_EQ(CodeOf(join), 5);
    // Host 8 has no studio, so nothing is sent for it.
    table->NotifyHostDied(8);
    table->NotifyHostDied(7);
    // Waited for with a bound, as the news may be written after NotifyHostDied returns.
    ASSERT_TRUE(writer.WaitFor(1));
    const std::vector<CTaggedRecord> news = writer.Take();
    // Only session 1 is told. Session 0, on hubA, gets nothing.
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(news[0].GetId()), MSG_SHOW_CHANGE);
    EXPECT_EQ(news[0].GetInt(tag::SSN), 1);
    EXPECT_STREQ(news[0].GetString(tag::NEWS), "<show_disconnected>");
    EXPECT_STREQ(news[0].GetString(tag::OLDS), "Late");
    // The far studio is not part of the fixture's teardown, so it is unregistered here, after the
    // table is gone.
    table.reset();
    Unregister(HNetObj(farHandle));
}
