// The maintenance console's line editor, login states and command table, and
// the commands about the session, the settings and the help.
#include "TelnetServer/maintenance/TTNetCmds.h"

#include "RegistryAccess/RegKey.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The control bytes that Edit acts on. Any other byte below 32 is dropped, and bytes 32 to 127 are
// typed into the line. kOneKeyCommand lies above that range and has a case of its own.
constexpr std::uint8_t kControlC = 3;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kControlR = 18;
constexpr std::uint8_t kControlX = 24;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kOneKeyCommand = 204;

// "trace" accepts 0 up to this level, inclusive. Trace's refusal text spells out the same bound,
// 5, so the two must be kept in step.
constexpr std::int32_t kMaxTraceLevel = 5;
// Fallback values that Port passes to readAdvertisePort and readHostId when it prints the
// settings.
constexpr std::uint32_t kDefaultAdvertisePort = 8100;
constexpr std::uint32_t kDefaultHostId = 1;

// Overwrites a secret so that it does not stay in memory after use.
void Wipe(char* bytes, std::size_t size) {
    // The stores go through a volatile pointer so the compiler cannot drop them as dead writes. It
    // could drop them in a plain loop over a buffer that is about to be destroyed.
    volatile char* p = bytes;
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

// The number after the first blank of the line; false when there is none
// that fits a 32-bit value.
bool NumberAfterBlank(const char* line, std::int32_t* value) {
    // Only the first blank counts. strtol skips further leading blanks and stops at the first
    // non-digit, so "trace  4" reads 4 and "trace 2 3" reads 2.
    const char* blank = std::strchr(line, ' ');
    if (blank == nullptr)
        return false;
    // errno is cleared first because strtol only sets it on overflow. A stale ERANGE left by an
    // earlier call would otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(blank + 1, &end, 10);
    // The range test matters where long is 64 bits. "trace 5000000000" then fits a long without
    // ERANGE but not an int32_t, and is refused here.
    if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
        return false;
    *value = static_cast<std::int32_t>(number);
    return true;
}

}  // namespace

// Compared in this order; the first match runs.
const CTTNetCmds::SCommand CTTNetCmds::kCommands[] = {
    {"", Match::Exact, &CTTNetCmds::Empty},
    {"setpass", Match::Exact, &CTTNetCmds::SetPass},
    {"trace", Match::Prefix, &CTTNetCmds::Trace},
    {"help", Match::Exact, &CTTNetCmds::Help},
    {"?", Match::Exact, &CTTNetCmds::Help},
    {"log", Match::Prefix, &CTTNetCmds::LogOut},
    {"pass", Match::Prefix, &CTTNetCmds::Pass},
    {"AddUser", Match::Exact, &CTTNetCmds::AddUser},
    {"DeleteUser", Match::Exact, &CTTNetCmds::DeleteUser},
    {"port", Match::Prefix, &CTTNetCmds::Port},
    {"mode", Match::Prefix, &CTTNetCmds::Mode},
    {"allstat", Match::Exact, &CTTNetCmds::AllStat},
    {"board", Match::Exact, &CTTNetCmds::Board},
    {"state", Match::Exact, &CTTNetCmds::LineState},
    {"cause", Match::Exact, &CTTNetCmds::Cause},
    {"l", Match::Exact, &CTTNetCmds::FindFreeLine},
    {"i", Match::Exact, &CTTNetCmds::Info},
    {"s", Match::Exact, &CTTNetCmds::Seize},
    {"c", Match::Prefix, &CTTNetCmds::Call},
    {"disc", Match::Exact, &CTTNetCmds::Disconnect},
    {"dial", Match::Exact, &CTTNetCmds::Dial},
    {"r", Match::Exact, &CTTNetCmds::FindRinging},
    {"hardware", Match::Exact, &CTTNetCmds::Hardware},
    {"abcddata", Match::Exact, &CTTNetCmds::AbcdData},
    {"dchanstat", Match::Exact, &CTTNetCmds::DChannelStatus},
    {"accept", Match::Exact, &CTTNetCmds::Accept},
    {"j", Match::Exact, &CTTNetCmds::Reject},
    {"t", Match::Exact, &CTTNetCmds::Total},
    {"stat", Match::Exact, &CTTNetCmds::Stat},
};

// A function-local static, so it is built on first use, and its initialisation runs once even when
// sessions on several threads reach it together.
CHubCredentials& CHubCredentials::Instance() {
    static CHubCredentials instance;
    return instance;
}

bool CHubCredentials::HasLoginName() {
    // False both when the key cannot be opened and when the stored login name is empty. The &&
    // keeps GetString from being called on a key that failed to open.
    CRegKey key;
    return key.Open(kHubSettingsKey, true, false) && key.GetString("", "loginname", "")[0] != '\0';
}

bool CHubCredentials::CheckLogin(const char* name, const char* candidate) {
    char login[kTelnetTextSize];
    // Both the name and the password are evaluated before either result is used. A wrong name
    // still pays for the password check, which keeps the timing rule of
    // CConsoleCredentials::CheckLogin. The name comparison is exact and case-sensitive.
    const bool named = GetLoginName(login) && std::strcmp(name, login) == 0;
    const bool matches = CNetRegCommon().CheckTelnetPass(candidate);
    return named && matches;
}

CTTNetCmds::CTTNetCmds(CTTNetSession& session, CConsoleCredentials& credentials)
    : m_session(session), m_credentials(credentials) {}

// m_line and m_newPassword can hold passwords as typed, so both are overwritten before the
// object's memory is released.
CTTNetCmds::~CTTNetCmds() {
    Wipe(m_line, sizeof m_line);
    Wipe(m_newPassword, sizeof m_newPassword);
}

void CTTNetCmds::SendText(const char* text) { m_session.Send(text, std::strlen(text)); }

// Output is cut at kPrintfSize - 1 (255) characters, because vsnprintf truncates and SendText
// sends up to the terminator. An encoding error (negative length) or an empty result sends
// nothing.
void CTTNetCmds::Printf(const char* format, ...) {
    char text[kPrintfSize];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length > 0)
        SendText(text);
}

void CTTNetCmds::Say(const char* text) { Printf("%s\n\r", text); }

// Password calls this right after setting LoggedIn, so a good login gets the short greeting. Only
// the LoggedOut state gets the three-line banner.
void CTTNetCmds::SendBanner() {
    if (m_state != State::LoggedOut) {
        SendText(" Welcome to Tovra \n\r");
        return;
    }
    SendText("\n\r");
    SendText("Orvik Tovra Phone System.\n\r");
    SendText("Board maintenance console.\n\r");
}

// The state moves to ExpectLogin only when a login name exists. Without one the interpreter stays
// LoggedOut, and RunLine ignores every line typed.
bool CTTNetCmds::ShowLoginPrompt() {
    if (!HasLogin())
        return false;
    m_state = State::ExpectLogin;
    SendText("login:");
    return true;
}

// The hub settings are read on every call, so a login name set while a caller is connected counts
// at the next prompt or name.
bool CTTNetCmds::HasLogin() {
    if (m_credentials.HasLoginName())
        return true;
    Say("This console has no login: the hub settings \"loginname\" and \"password\" are not set.");
    return false;
}

// Only LoggedIn and ExpectLogin have a prompt. In the password states, an LF or Escape clears the
// line without printing anything.
void CTTNetCmds::ShowPrompt() {
    if (m_state == State::LoggedIn)
        SendText(">>");
    else if (m_state == State::ExpectLogin)
        SendText("login:");
}

// The whole buffer is wiped, not just the first m_length bytes, so no part of a typed password is
// left behind.
void CTTNetCmds::ClearLine() {
    Wipe(m_line, sizeof m_line);
    m_length = 0;
}

bool CTTNetCmds::EchoesStars() const { return m_state == State::ExpectPassword || m_state == State::ExpectNewPassword; }

// Bytes arrive one at a time from the session. LogOut comes back for Ctrl-C, for any command line
// beginning with "log", or when a name is given while the hub settings hold no login name.
CTTNetCmds::Next CTTNetCmds::Edit(std::uint8_t byte) {
    switch (byte) {
    case kControlC:
        return Next::LogOut;
    case kBackspace:
        if (m_length > 0) {
            // The last character and its terminator go back by one, and a single "\b" is echoed.
            // On an empty line nothing is sent.
            m_line[--m_length] = '\0';
            SendText("\b");
        }
        return Next::Read;
    case kCarriageReturn: {
        SendText("\r\n");
        // The line is always cleared, so that what follows a login name
        // never runs into the password.
        const Next next = RunLine(m_line);
        ClearLine();
        return next;
    }
    case kLineFeed:
    case kEscape:
        // LF and Escape throw away the current line and redraw the prompt. With a CR-LF line end,
        // the CR runs the line and the LF then draws the prompt for the next one.
        ShowPrompt();
        ClearLine();
        return Next::Read;
    case kControlR:
    case kControlX:
        // Delete at the cursor: characters are only ever appended, so the
        // cursor stands past the last one and nothing is removed.
        return Next::Read;
    case kOneKeyCommand: {
        // Byte 204 runs at once as a one-character line of its own. It is not appended or echoed,
        // and the line being typed is kept for the bytes that follow. RunLine routes it by state
        // like any other line.
        const char command[2] = {static_cast<char>(byte), '\0'};
        return RunLine(command);
    }
    default:
        break;
    }
    // The line holds at most kMaxTyped (80) characters, and further ones are dropped without an
    // echo. The 256-byte buffer always has room for the terminator at m_line[80].
    if (byte < 32 || byte > 127 || m_length >= kMaxTyped)
        return Next::Read;
    m_line[m_length++] = static_cast<char>(byte);
    m_line[m_length] = '\0';
    // The login name is echoed as typed. The current and new passwords are echoed as '*'.
    const char shown = EchoesStars() ? '*' : static_cast<char>(byte);
    m_session.Send(&shown, 1);
    return Next::Read;
}

// Only a logged-in caller is told. In any other state this does nothing, so it can be called for
// every connection that ends.
void CTTNetCmds::EndSession() {
    if (m_state != State::LoggedIn)
        return;
    m_state = State::LoggedOut;
    Say("You Have been Logged Out.");
}

// In LoggedOut every line is ignored until ShowLoginPrompt moves the state on. The return after
// the switch covers values outside the enumerators.
CTTNetCmds::Next CTTNetCmds::RunLine(const char* line) {
    switch (m_state) {
    case State::ExpectLogin:
        return LoginName(line);
    case State::ExpectPassword:
        return Password(line);
    case State::ExpectNewPassword:
        return NewPassword(line);
    case State::ExpectNewUser:
        Say("New User Password:");
        m_state = State::LoggedIn;
        return Next::Read;
    case State::LoggedIn:
        return RunCommand(line);
    case State::LoggedOut:
        return Next::Read;
    }
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::LoginName(const char* line) {
    if (!HasLogin())
        return Next::LogOut;
    // Any name moves on to the password prompt, so the reply does not show whether the name
    // exists. The name is copied and cut at the buffer size.
    std::snprintf(m_loginName, sizeof m_loginName, "%s", line);
    m_state = State::ExpectPassword;
    Say("password:");
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Password(const char* line) {
    // The saved name is wiped whatever the answer. A refusal returns to ExpectLogin, so the next
    // line is taken as a new name and the connection stays open.
    const bool accepted = m_credentials.CheckLogin(m_loginName, line);
    Wipe(m_loginName, sizeof m_loginName);
    if (accepted) {
        m_state = State::LoggedIn;
        SendBanner();
        return Next::Read;
    }
    SendText("Incorrect Password. Try again\n\r");
    m_state = State::ExpectLogin;
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::NewPassword(const char* line) {
    const std::size_t length = std::strlen(line);
    // A new password takes two passes. The first line must be 4 to kMaxPassword characters and is
    // stored. The second must match it. For example, "abc" is refused and the state stays
    // ExpectNewPassword.
    if (!m_confirming) {
        if (length < kMinPassword) {
            SendText("Password Should be at least 4 character long.\n\r");
            return Next::Read;
        }
        if (length > kMaxPassword) {
            Printf("Password Should be at most %zu character long.\n\r", kMaxPassword);
            return Next::Read;
        }
        std::memcpy(m_newPassword, line, length + 1);
        m_confirming = true;
        Say("Enter New Password again:");
        return Next::Read;
    }
    // m_confirming is reset before the comparison, so the next entry starts a new first pass
    // however this one ends. If SetPassword fails, no message is sent.
    m_confirming = false;
    if (std::strcmp(line, m_newPassword) == 0) {
        if (m_credentials.SetPassword(m_newPassword))
            SendText("Your Password has been changed.\n\r");
    } else {
        SendText("Incorect Password Re-typed, Passeord was NOT changed\n\r");
    }
    Wipe(m_newPassword, sizeof m_newPassword);
    m_state = State::LoggedIn;
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::RunCommand(const char* line) {
    // Order matters because prefix names compare only their own length. "cause" matches exactly
    // before the "c" prefix, so "c 5551234" and every other line starting with 'c' go to Call.
    // "logout" and "tracer" also hit the "log" and "trace" prefixes. "setpass" is tested before
    // the "pass" prefix.
    for (const SCommand& command : kCommands) {
        const bool matches = command.match == Match::Exact
                                 ? std::strcmp(line, command.name) == 0
                                 : std::strncmp(line, command.name, std::strlen(command.name)) == 0;
        if (matches)
            return (this->*command.handler)(line);
    }
    Say("unrecognixze Command.");
    Say("press ? for help");
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::Empty(const char*) { return Next::Read; }

// Starting with m_confirming false means the first line that follows is always taken as the first
// entry.
CTTNetCmds::Next CTTNetCmds::SetPass(const char*) {
    Say("New password:");
    m_confirming = false;
    m_state = State::ExpectNewPassword;
    return Next::Read;
}

// Only the exact line "trace ?" shows the help. "trace" alone or "trace3" gets the usage line,
// "trace 3" sets level 3, and "trace 9" is refused.
CTTNetCmds::Next CTTNetCmds::Trace(const char* line) {
    if (std::strcmp(line, "trace ?") == 0) {
        SendText("=== Help Trace ========================================\n\r");
        Printf("== Current Trace Level = %d \n\r", m_session.GetTraceLevel());
        SendText("== Trace Level is is as follow: \n\r");
        SendText("== Trace Level = 0 : OFF, No tracing will be displayed\n\r");
        SendText("== Trace Level = 1 : Info about Cards will be displayed\n\r");
        SendText("== Trace Level = 2 : Info about ...\n\r");
        SendText("== Trace Level = 3 : Info about ...\n\r");
        SendText("== Trace Level = 4 : Info about ...\n\r");
        SendText(kRule);
        return Next::Read;
    }
    std::int32_t level = 0;
    if (std::strlen(line) < 6 || std::strchr(line, ' ') == nullptr) {
        SendText("help: trace <trace-level>\n\r");
        return Next::Read;
    }
    if (!NumberAfterBlank(line, &level) || level < 0 || level > kMaxTraceLevel) {
        SendText("Trace Level <= 5 and >= 0\n\r");
        return Next::Read;
    }
    m_session.SetTraceLevel(level);
    if (level == 0)
        SendText("Trace Setting is OFF\n\r");
    else
        Printf("Trace Level Set to %d\n\r", level);
    return Next::Read;
}

// The list ends with the ">>" prompt itself, because Edit draws no prompt after a command runs.
CTTNetCmds::Next CTTNetCmds::Help(const char*) {
    static constexpr const char* kHelp[] = {
        "?     Help\n\r",
        "Pass <new PassWord>   Set New Telnet Password.\n\r",
        "hardware   Get Hardware Status \n\r",
        "dchanstat  Request d-channel status.\n\r",
        "abcddata   Request the state of ABCD signaling bits.\n\r",
        "sendalarm  Transmit yellow or blue alarms on individual spans.\n\r",
        "restart    idle a specific channel.\n\r",
        "t         Get total registered line\n\r",
        "l         Get a free line \n\r",
        "s         Sieze a line \n\r",
        "c         Call Enblock \n\r",
        "i         Line Info\n\r",
        "a         Accept Ringing Line \n\r",
        "q         Quary a line\n\r",
        "j         Reject a Ringing Line \n\r",
        "d         Disconnect a line \n\r",
        "r         Find a Ringing line \n\r",
        "dial #    Dial a number\n\r",
        "allstat   Get All lines states\n\r",
        "state     Line State \n\r",
        "disc      Disconnect Current Line\n\r",
        "cause     Cause of the current Disconnect\n\r",
        "port      Get port info\n\r",
        "\n>>",
    };
    for (const char* text : kHelp)
        SendText(text);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::LogOut(const char*) { return Next::LogOut; }

// Any line beginning with "pass", such as "password", lands here, because "setpass" is only an
// exact match.
CTTNetCmds::Next CTTNetCmds::Pass(const char*) {
    char login[kTelnetTextSize] = {};
    (void)m_credentials.GetLoginName(login);  // empty when it cannot be read
    SendText("=== Help Password ====================================\n\r");
    Printf("== Current User id  %s \n\r", login);
    SendText("== Usage: setpass\n\r");
    SendText(kRule);
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::AddUser(const char*) {
    if (m_addUserAsked)
        return Next::Read;
    m_addUserAsked = true;
    m_state = State::ExpectNewUser;
    Say("Enter New User:");
    return Next::Read;
}

CTTNetCmds::Next CTTNetCmds::DeleteUser(const char*) { return Next::Read; }

// "port" alone gets the one-line help. Any other line beginning with "port", such as "port ?",
// reads the settings and prints them.
CTTNetCmds::Next CTTNetCmds::Port(const char* line) {
    SendText("=== Help Port ========================================\n\r");
    if (std::strcmp(line, "port") == 0) {
        SendText("=== Port ?  Get Ports info\n\r");
        return Next::Read;
    }
    CNetRegCommon settings;
    Printf("== Advertise Port = %u \n\r", settings.readAdvertisePort(kDefaultAdvertisePort));
    Printf("== Host Id  = %u \n\r", settings.readHostId(kDefaultHostId));
    SendText(kRule);
    return Next::Read;
}

// "mode" gets the help and "mode ?" prints the stored law mode. "mode 1" answers "Mode is 1",
// while "mode 2" or a negative value is refused.
CTTNetCmds::Next CTTNetCmds::Mode(const char* line) {
    if (std::strcmp(line, "mode") == 0) {
        SendText("=== Help Mode ========================================\n\r");
        SendText("=== Mode ?  Get Current Mode \n\r");
        SendText("=== Mode=0  U Law\n\r");
        SendText("=== Mode=1  A Law\n\r");
        return Next::Read;
    }
    if (std::strcmp(line, "mode ?") == 0) {
        CNetRegCommon settings;
        const std::uint32_t law = settings.readLawMode();
        Printf("== Law Mode = %u  : ", law);
        // Law mode 0 is shown as U law; every other value is shown as the A text.
        SendText(law == 0 ? "== U Law \n\r" : "== A Mode\n\r");
        return Next::Read;
    }
    if (std::strchr(line, ' ') == nullptr) {
        if (std::strlen(line) > 5)
            SendText("help: mode <mode-level>\n\r");
        return Next::Read;
    }
    std::int32_t mode = 0;
    if (!NumberAfterBlank(line, &mode) || mode < 0 || mode > 1) {
        SendText("Mode Setting <= 1 and >= 0\n\r");
        return Next::Read;
    }
    // The law mode is only shown; changing it is left to the settings.
    Printf("Mode is %d\n\r", mode);
    return Next::Read;
}
