// The maintenance console's interpreter without a network: the line editor,
// the login states with their mends, and the commands that need no board.
#include "TelnetServer/maintenance/TTNetCmds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TelnetServer/maintenance/tests/MaintenanceTestSupport.h"
#include "testing/TempRoot.h"

namespace {

using namespace maintenance_test;
using State = CTTNetCmds::State;

class TTNetCmdsTest : public ::testing::Test {
protected:
    // SeedLogin must run before the interpreter shows its prompt: without a login in the settings
    // ShowLoginPrompt returns false, as the test without login shows, and the failed ASSERT ends
    // the test during SetUp.
    void SetUp() override {
        SeedLogin();
        m_commands = std::make_unique<CTTNetCmds>(m_session);
        ASSERT_TRUE(m_commands->ShowLoginPrompt());
    }
    // Name and password each end with CR LF. The output of the whole login is taken and dropped
    // afterwards, so a later Run sees only what its own command sent.
    void LogIn() {
        (void)Type(*m_commands, std::string(kLogin) + "\r\n" + kPassword + "\r\n");
        ASSERT_EQ(State::LoggedIn, m_commands->GetState());
        (void)m_session.Take();
    }
    // Runs one command line and returns what it sent.
    std::string Run(const std::string& line) {
        (void)Type(*m_commands, line + "\r");
        // Only a carriage return is appended: a lone CR is enough to end a line, so this exercises
        // the same path as a real terminal that sends no line feed.
        return m_session.Take();
    }

    // Members are destroyed in reverse order, so the interpreter goes first, then the session it
    // writes to, then the temporary root that holds the settings.
    testing_support::TempRoot m_root;
    RecordingSession m_session;
    std::unique_ptr<CTTNetCmds> m_commands;
};

TEST_F(TTNetCmdsTest, LoginStatesFollowTheSettingsAndNeverSkipThePassword) {
    // state is where the interpreter must end up after all lines; shown must occur somewhere in
    // the output and notShown must not, with null skipping that check.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        State state;
        const char* shown;     // must appear
        const char* notShown;  // must not appear
    };
    const Case cases[] = {
        // Every name is asked for its password and refused alike, so that no answer tells which names exist.
        {"wrong name", {"bob", kPassword}, State::ExpectLogin, "password:", "Welcome"},
        {"wrong name refused", {"bob", kPassword}, State::ExpectLogin, "Incorrect Password. Try again\n\r", "Welcome"},
        {"name differs in case",
         {"MAINT", kPassword},
         State::ExpectLogin,
         "Incorrect Password. Try again\n\r",
         "Welcome"},
        {"wrong password", {kLogin, "secret2"}, State::ExpectLogin, "Incorrect Password. Try again\n\r", "Welcome"},
        {"password as name", {kPassword}, State::ExpectPassword, "password:", "Welcome"},
        {"good login", {kLogin, kPassword}, State::LoggedIn, " Welcome to Tovra \n\r", kPassword},
        {"retry after a wrong password", {kLogin, "x", kLogin, kPassword}, State::LoggedIn, "Welcome", nullptr},
        {"retry after a wrong name", {"bob", kPassword, kLogin, kPassword}, State::LoggedIn, "Welcome", nullptr},
        {"command before login", {"board"}, State::ExpectPassword, "password:", "Total NetWork Boards"},
        {"command after a good name", {kLogin, "board"}, State::ExpectLogin, "Incorrect", "Total NetWork"},
    };
    // Each case gets a fresh interpreter on the shared session, so no login state carries over
    // between cases. Take empties the record, so every case checks only the text sent since the
    // previous one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTTNetCmds commands(m_session);
        ASSERT_TRUE(commands.ShowLoginPrompt());
        for (const std::string& line : c.lines)
            (void)Type(commands, line + "\r\n");
        EXPECT_EQ(c.state, commands.GetState());
        const std::string sent = m_session.Take();
        EXPECT_NE(std::string::npos, sent.find(c.shown)) << sent;
        // The retry cases leave notShown null, because the refusal text from their first attempt
        // is expected in the output.
        if (c.notShown != nullptr) {
            EXPECT_EQ(std::string::npos, sent.find(c.notShown)) << sent;
        }
    }
}

TEST_F(TTNetCmdsTest, APasswordIsEchoedAsStarsAndALoneCarriageReturnEndsEachLine) {
    // No line feeds: each carriage return alone must end and clear the line.
    (void)Type(*m_commands, std::string(kLogin) + "\r" + kPassword + "\r");
    EXPECT_EQ(State::LoggedIn, m_commands->GetState());
    const std::string sent = m_session.Take();
    // The find succeeds on any run of at least seven stars. The next check shows the password
    // itself never went out in clear.
    EXPECT_NE(std::string::npos, sent.find("*******"));
    EXPECT_EQ(std::string::npos, sent.find(kPassword));
    // A length of 0 after the last CR shows the line buffer was cleared once the password line was
    // handled.
    EXPECT_EQ(0u, m_commands->GetLineLength());
}

TEST_F(TTNetCmdsTest, EachConnectionStartsLoggedOut) {
    // A connection that stopped between name and password leaves nothing to
    // the next one, nor does a logged-in one.
    (void)Type(*m_commands, std::string(kLogin) + "\r\n");
    ASSERT_EQ(State::ExpectPassword, m_commands->GetState());
    // The second interpreter shares the session but none of the first one's state: it starts
    // LoggedOut while the first one still waits for a password.
    CTTNetCmds next(m_session);
    EXPECT_EQ(State::LoggedOut, next.GetState());
    ASSERT_TRUE(next.ShowLoginPrompt());
    (void)Type(next, "board\r\n");
    EXPECT_EQ(State::ExpectPassword, next.GetState());
    EXPECT_EQ(std::string::npos, m_session.Take().find("Total NetWork"));
}

// A hub whose settings hold no login: the caller is told why at once and the connection is to
// end, rather than being asked for a login for ever.
TEST(TTNetCmdsWithoutLoginTest, TellsTheCallerThereIsNoLoginAndEnds) {
    // Unlike the fixture, nothing calls SeedLogin here, so the settings the interpreter reads hold
    // no login name or password.
    testing_support::TempRoot root;
    RecordingSession session;
    CTTNetCmds commands(session);
    EXPECT_FALSE(commands.ShowLoginPrompt());
    EXPECT_EQ("This console has no login: the hub settings \"loginname\" and \"password\" are not set.\n\r",
              session.Take());
    EXPECT_EQ(State::LoggedOut, commands.GetState());
}

TEST_F(TTNetCmdsTest, SetPassChecksLengthAndConfirmation) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* answer;
        const char* storedPassword;  // the password that works afterwards
        State state;
    };
    // The accepted lengths run from 4 to 19. "abc" (3) and the 20-letter string are refused and
    // the state stays ExpectNewPassword so the user can try again. A mismatched confirmation
    // returns to LoggedIn and keeps the old password.
    const Case cases[] = {
        {"mismatch",
         {"newpass1", "newpass2"},
         "Incorect Password Re-typed, Passeord was NOT changed\n\r",
         kPassword,
         State::LoggedIn},
        {"too short",
         {"abc"},
         "Password Should be at least 4 character long.\n\r",
         kPassword,
         State::ExpectNewPassword},
        {"too long",
         {"abcdefghijklmnopqrst"},
         "Password Should be at most 19 character long.\n\r",
         kPassword,
         State::ExpectNewPassword},
        {"four characters", {"abcd", "abcd"}, "Your Password has been changed.\n\r", "abcd", State::LoggedIn},
        {"nineteen characters",
         {"abcdefghijklmnopqrs", "abcdefghijklmnopqrs"},
         "Your Password has been changed.\n\r",
         "abcdefghijklmnopqrs",
         State::LoggedIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SeedLogin runs again for every case, because an earlier case such as "four characters"
        // changes the stored password to "abcd" and the next login would otherwise fail.
        SeedLogin();
        CTTNetCmds commands(m_session);
        ASSERT_TRUE(commands.ShowLoginPrompt());
        (void)Type(commands, std::string(kLogin) + "\r\n" + kPassword + "\r\nsetpass\r\n");
        ASSERT_EQ(State::ExpectNewPassword, commands.GetState());
        (void)m_session.Take();
        for (const std::string& line : c.lines)
            (void)Type(commands, line + "\r\n");
        const std::string sent = m_session.Take();
        EXPECT_NE(std::string::npos, sent.find(c.answer)) << sent;
        // The first new-password line must never appear in the output, so the new password is not
        // echoed back.
        EXPECT_EQ(std::string::npos, sent.find(c.lines[0])) << "a new password was echoed";
        EXPECT_EQ(c.state, commands.GetState());
        // A separate settings object reads back what was stored, which proves that the change
        // reached the settings and not only this interpreter.
        CNetRegCommon settings;
        EXPECT_TRUE(settings.CheckTelnetPass(c.storedPassword));
    }
}

TEST_F(TTNetCmdsTest, AddUserAsksOncePerConnection) {
    LogIn();
    EXPECT_NE(std::string::npos, Run("AddUser").find("Enter New User:"));
    EXPECT_EQ(State::ExpectNewUser, m_commands->GetState());
    EXPECT_NE(std::string::npos, Run("bob").find("New User Password:"));
    EXPECT_EQ(State::LoggedIn, m_commands->GetState());
    // The second AddUser on the same connection asks nothing: the only output is the echoed line
    // with its CR LF.
    EXPECT_EQ("AddUser\r\n", Run("AddUser"));
    EXPECT_EQ(State::LoggedIn, m_commands->GetState());
    // Another connection is not affected by this one's step.
    CTTNetCmds other(m_session);
    // The new interpreter asks for a new user again, so the once-only rule belongs to each
    // CTTNetCmds object and is not shared.
    ASSERT_TRUE(other.ShowLoginPrompt());
    (void)Type(other, std::string(kLogin) + "\r\n" + kPassword + "\r\nAddUser\r");
    EXPECT_EQ(State::ExpectNewUser, other.GetState());
}

TEST_F(TTNetCmdsTest, CommandsAnswerAsTheTableSays) {
    LogIn();
    struct Case {
        const char* line;
        const char* answer;
    };
    // The order of the cases matters: "trace ?" expects 3 because "trace 3" ran just before it,
    // and "trace 0" comes last so the final level is 0. Both 7 and 99999999999 fall outside 0 to 5
    // and are refused. For "c 12 3,45" the expected number is 123: the blank is dropped and the
    // digits after the comma are not dialed. "l", "i", "s" and similar commands report no free
    // line because no board is present.
    const Case cases[] = {
        {"trace 7", "Trace Level <= 5 and >= 0\n\r"},
        {"trace 3", "Trace Level Set to 3\n\r"},
        {"trace ?", "== Current Trace Level = 3 \n\r"},
        {"trace", "help: trace <trace-level>\n\r"},
        {"trace9", "help: trace <trace-level>\n\r"},
        {"trace 99999999999", "Trace Level <= 5 and >= 0\n\r"},
        {"trace 0", "Trace Setting is OFF\n\r"},
        {"mode", "=== Mode=1  A Law\n\r"},
        {"mode ?", "== Law Mode = 0  : == U Law \n\r"},
        {"mode 1", "Mode is 1\n\r"},
        {"mode 2", "Mode Setting <= 1 and >= 0\n\r"},
        {"modexx", "help: mode <mode-level>\n\r"},
        {"port", "=== Port ?  Get Ports info\n\r"},
        {"port ?", "== Advertise Port = 8100 \n\r== Host Id  = 1 \n\r"},
        {"pass", "== Current User id  maint \n\r"},
        {"?", "port      Get port info\n\r\n>>"},
        {"a", "unrecognixze Command.\n\rpress ? for help\n\r"},
        {"sendalarm", "unrecognixze Command.\n\r"},
        {"t", "== Total Lines Registered = 0\n\r"},
        {"l", ":Find a Free Line.\n\rCould Not find a free Line.\n\r"},
        {"i", "Get Information\n\rCould Not find a free Line.\n\r"},
        {"s", "Could Not find a free Line.\n\r"},
        {"state", "status: Could Not find a free Line.\n\r"},
        {"cause", "cause: Could Not find a free Line.\n\r"},
        {"c", "Calling the Default number = 5551234 \n\rinvalid line\n\r"},
        {"c 12 3,45", "Calling the Number = 123\n\r invalid line\n\r"},
        {"dial", "Dial a number\n\rCould Not find a free Line.\n\n\r"},
        {"disc", "Could Not find a Connected Line.\n\r"},
        {"r", "could Not find a ringing line\n"},
        {"accept", "Could Not find a Ringing Line....\n\r"},
        {"j", "Could Not find a free Line.\n\n\r"},
        {"allstat", "allstat\r\n\n\r\n\r"},
        {"board", "Total NetWork Boards = 0 \n\r"},
        {"DeleteUser", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string sent = Run(c.line);
        // An empty expected answer means the output must be exactly the echoed line plus CR LF,
        // with nothing else; this holds for DeleteUser and for the empty line.
        if (*c.answer == '\0') {
            EXPECT_EQ(std::string(c.line) + "\r\n", sent);
        } else {
            EXPECT_NE(std::string::npos, sent.find(c.answer)) << sent;
        }
        EXPECT_EQ(State::LoggedIn, m_commands->GetState());
    }
    // traceLevel is 0 because the last trace command in the table was "trace 0".
    EXPECT_EQ(0, m_session.traceLevel);
    // The law mode is only shown, never changed.
    CNetRegCommon settings;
    EXPECT_EQ(0u, settings.readLawMode());
}

TEST_F(TTNetCmdsTest, AnyWordStartingWithLogLogsOutAndControlCToo) {
    // Any word that begins with "log", and byte 3 (Ctrl-C) on its own, must end the session. A
    // separate interpreter per input keeps each run independent.
    for (const char* input : {"logout\r", "log\r", "\x03"}) {
        SCOPED_TRACE(input);
        CTTNetCmds commands(m_session);
        ASSERT_TRUE(commands.ShowLoginPrompt());
        (void)Type(commands, std::string(kLogin) + "\r" + kPassword + "\r");
        ASSERT_TRUE(Type(commands, input));
        (void)m_session.Take();
        // The output of the logout input was taken just before this call, so the expected text is
        // exactly what EndSession sends.
        commands.EndSession();
        EXPECT_EQ("You Have been Logged Out.\n\r", m_session.Take());
        EXPECT_EQ(State::LoggedOut, commands.GetState());
    }
}

TEST_F(TTNetCmdsTest, TheLineEditorKeepsEightyCharactersAndHandlesItsKeys) {
    LogIn();
    (void)Type(*m_commands, std::string(300, 'x'));
    EXPECT_EQ(CTTNetCmds::kMaxTyped, m_commands->GetLineLength());
    EXPECT_EQ(std::string(80, 'x'), m_session.Take());
    (void)Type(*m_commands, "\b\b");
    // Each backspace removes one character: 80 − 2 = 78. Only the two "\b" bytes are echoed, with
    // no blanking.
    EXPECT_EQ(78u, m_commands->GetLineLength());
    EXPECT_EQ("\b\b", m_session.Take());
    // Bytes outside the printable range are ignored; escape clears the line.
    (void)Type(*m_commands, std::string("\x01\x80\xff\x12\x18", 5));
    EXPECT_EQ(78u, m_commands->GetLineLength());
    (void)Type(*m_commands, "\x1b");
    EXPECT_EQ(0u, m_commands->GetLineLength());
    // Escape empties the line and sends only the prompt ">>".
    EXPECT_EQ(">>", m_session.Take());
    // Byte 204 runs at once as a command of its own, leaving the line alone.
    (void)Type(*m_commands, "t\xcc");
    // The 't' typed before byte 204 is still in the line, so the length is 1.
    EXPECT_EQ(1u, m_commands->GetLineLength());
    EXPECT_NE(std::string::npos, m_session.Take().find("unrecognixze Command."));
}

}  // namespace
