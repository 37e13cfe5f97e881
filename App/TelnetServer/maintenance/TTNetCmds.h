// CTTNetCmds: the command interpreter of one maintenance connection: the line
// editor, the login states and the single-word commands over the boards and
// the network lines.
//
// A connection starts logged out. The login name and password are those of
// the hub settings ("loginname", and "password" kept as a salted hash); any
// name is asked for its password, so that the answers do not tell which names
// exist, and a hub without a login name tells the caller so and closes. A
// session reaches the command state only through a good password, and every
// state (the line being typed, the current line, the password being
// confirmed, the add-user step) belongs to this connection alone. What is
// typed while a password is asked for is echoed as '*' and wiped from memory
// once used.
//
// Threading: one object per connection, used on the session's thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "NetAccess/IsdnMessages.h"
#include "RegistryAccess/NetRegCommon.h"

class CNetLine;
class CTextQueue;

// What the interpreter needs of its session.
class CTTNetSession {
public:
    // Sends bytes to the client.
    virtual void Send(const char* bytes, std::size_t length) = 0;
    // The level above which trace text is copied to this session (0 is off).
    virtual void SetTraceLevel(std::int32_t level) = 0;
    [[nodiscard]] virtual std::int32_t GetTraceLevel() const = 0;
    // Where the boards' dumps for this session are queued.
    virtual CTextQueue& DumpQueue() = 0;

protected:
    ~CTTNetSession() = default;
};

// Where the console's login name and password are kept.
class CConsoleCredentials {
public:
    // The login name into out (kTelnetTextSize bytes); false when it cannot be read.
    [[nodiscard]] virtual bool GetLoginName(char* out) = 0;
    // Whether a login name is set; says nothing in the trace when none is, as any caller can ask.
    [[nodiscard]] virtual bool HasLoginName() = 0;
    // Whether name is the login name and candidate its password. The password is checked either
    // way, so that a name that does not exist takes as long to refuse as a wrong password.
    [[nodiscard]] virtual bool CheckLogin(const char* name, const char* candidate) = 0;
    [[nodiscard]] virtual bool SetPassword(const char* text) = 0;

protected:
    ~CConsoleCredentials() = default;
};

// The hub settings' login: "loginname", and "password" kept as a salted hash.
class CHubCredentials final : public CConsoleCredentials {
public:
    // One shared object: it keeps nothing between calls.
    static CHubCredentials& Instance();

    bool GetLoginName(char* out) override { return CNetRegCommon().getTelnetLogin(out); }
    bool HasLoginName() override;
    bool CheckLogin(const char* name, const char* candidate) override;
    bool SetPassword(const char* text) override { return CNetRegCommon().SetTelnetPass(text); }
};

class CTTNetCmds {
public:
    enum class State : std::int32_t {
        ExpectLogin = 1,
        LoggedOut = 2,
        ExpectPassword = 3,
        ExpectNewPassword = 4,
        ExpectNewUser = 5,
        LoggedIn = 8,
    };
    // What the session does after a byte.
    enum class Next : std::uint8_t { Read, LogOut };

    static constexpr std::size_t kLineBufferSize = 256;
    // The longest line a client can type.
    static constexpr std::size_t kMaxTyped = 80;
    static constexpr std::size_t kPrintfSize = 256;
    // The shortest new password.
    static constexpr std::size_t kMinPassword = 4;
    // The longest new password the hub settings hold.
    static constexpr std::size_t kMaxPassword = kTelnetTextSize - 1;
    // The numbers of the test calls.
    static constexpr const char* kDefaultCalledNumber = "5551234";
    static constexpr const char* kCallingNumber = "5550100";
    // The digit that "dial" sends.
    static constexpr char kDialDigit = '0';

    explicit CTTNetCmds(CTTNetSession& session, CConsoleCredentials& credentials = CHubCredentials::Instance());
    // Wipes the line and any password being confirmed.
    ~CTTNetCmds();
    CTTNetCmds(const CTTNetCmds&) = delete;
    CTTNetCmds& operator=(const CTTNetCmds&) = delete;

    // The greeting: the long one while logged out, else the short one.
    void SendBanner();
    // Asks for the login name (state 1); false, having told the caller why, when the hub
    // settings hold no login name, so that nobody can log in and the connection is to end.
    [[nodiscard]] bool ShowLoginPrompt();
    // Handles one data byte from the client.
    [[nodiscard]] Next Edit(std::uint8_t byte);
    // The end of a connection: a logged-in session is logged out and told so.
    void EndSession();

    [[nodiscard]] State GetState() const { return m_state; }
    [[nodiscard]] std::size_t GetLineLength() const { return m_length; }
    [[nodiscard]] const char* GetLine() const { return m_line; }
    [[nodiscard]] bool IsLoggedIn() const { return m_state == State::LoggedIn; }

private:
    using Handler = Next (CTTNetCmds::*)(const char* line);
    enum class Match : std::uint8_t { Exact, Prefix };
    struct SCommand {
        const char* name;
        Match match;
        Handler handler;
    };
    static const SCommand kCommands[];
    // The line that closes a block of the answers.
    static constexpr const char* kRule = "======================================================\n\r";

    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One message with the usual line end, "\n\r".
    void Say(const char* text);
    void SendText(const char* text);
    void ClearLine();
    void ShowPrompt();
    [[nodiscard]] bool EchoesStars() const;
    // Whether the hub settings hold a login name; when not, tells the caller.
    [[nodiscard]] bool HasLogin();

    // The interpreter, routed by the session state.
    [[nodiscard]] Next RunLine(const char* line);
    [[nodiscard]] Next LoginName(const char* line);
    [[nodiscard]] Next Password(const char* line);
    [[nodiscard]] Next NewPassword(const char* line);
    [[nodiscard]] Next RunCommand(const char* line);

    // The current line while it is still one of the hub's lines, else null.
    [[nodiscard]] CNetLine* CurrentLine() const;
    void PrintLineStatus(const char* format, const CNetLine& line);
    // Has every board port print its dumps to this session and sends the
    // request once per board, or on every port with everyPort.
    void RequestFromBoards(IsdnCommand request, bool everyPort);

    Next Empty(const char* line);
    Next SetPass(const char* line);
    Next Trace(const char* line);
    Next Help(const char* line);
    Next LogOut(const char* line);
    Next Pass(const char* line);
    Next AddUser(const char* line);
    Next DeleteUser(const char* line);
    Next Port(const char* line);
    Next Mode(const char* line);
    Next AllStat(const char* line);
    Next Board(const char* line);
    Next LineState(const char* line);
    Next Cause(const char* line);
    Next FindFreeLine(const char* line);
    Next Info(const char* line);
    Next Seize(const char* line);
    Next Call(const char* line);
    Next Disconnect(const char* line);
    Next Dial(const char* line);
    Next FindRinging(const char* line);
    Next Hardware(const char* line);
    Next AbcdData(const char* line);
    Next DChannelStatus(const char* line);
    Next Accept(const char* line);
    Next Reject(const char* line);
    Next Total(const char* line);
    Next Stat(const char* line);

    CTTNetSession& m_session;
    CConsoleCredentials& m_credentials;
    State m_state = State::LoggedOut;
    char m_line[kLineBufferSize] = {};
    std::size_t m_length = 0;
    // The first entry of a new password, kept until it is confirmed.
    char m_newPassword[kLineBufferSize] = {};
    bool m_confirming = false;
    bool m_addUserAsked = false;
    // The name given at the login prompt, checked with the password that follows it.
    char m_loginName[kLineBufferSize] = {};
    CNetLine* m_current = nullptr;
};
