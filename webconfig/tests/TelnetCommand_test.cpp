// The telnet page command against a stand-in console: the answer in a variable, option sequences
// removed, the console port from the settings, and every failure text.
#include "FakeConsole.h"
#include "testing/RegistryValues.h"
#include "testing/TempRoot.h"
#include "webconfig/PageOutput.h"
#include "webconfig/TclCommands.h"
#include "webconfig/TclInterpreter.h"
#include "webconfig/TelnetClient.h"
#include "webconfig/WebLog.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace webconfig {
namespace {

using webconfig_testing::FakeConsole;

// Sets the console port of a settings key.
void SetPort(const char* path, std::uint32_t port) { testing_support::SetRegNumber(path, "TelnetPort", port); }

// Knows one host name, "hub", as 127.0.0.1; no resolver is asked.
class HubLookup final : public platform::HostLookup {
public:
    // Reports the host's own name as hub.
    bool OwnHostName(char* buffer, size_t size) override { return std::snprintf(buffer, size, "hub") < 4; }
    // Knows only the literal loopback address and hub; any other name, such as elsewhere in
    // ReportsEachFailure, fails to resolve.
    bool ResolveIPv4(const char* name, std::uint32_t* address) override {
        if (std::string(name) == "127.0.0.1" || std::string(name) == "hub") {
            *address = 0x7f000001;
            return true;
        }
        return false;
    }
};

class TelnetCommandTest : public ::testing::Test {
protected:
    TelnetCommandTest() {
        m_log.SetConsole(nullptr);
        // Short limits let the failure tests end quickly; maxAnswer of 5000 is the cut
        // AConsoleThatNeverFallsSilentIsCutOff checks.
        m_commands.telnet.firstByteMs = 2000;
        m_commands.telnet.nextByteMs = 150;
        m_commands.telnet.totalMs = 1500;
        m_commands.telnet.maxAnswer = 5000;
        // Tests still change the telnet settings after this (firstByteMs, connectMs), and the next
        // call sees them through the context's pointer.
        RegisterCommands(m_interp.Get(), &m_commands);
    }

    std::string Run(const std::string& script) {
        std::string error;
        if (m_interp.Evaluate(script, &error) != ScriptOutcome::kOk)
            return "ERROR: " + error;
        return Tcl_GetStringResult(m_interp.Get());
    }

    testing_support::TempRoot m_root;
    HubLookup m_hosts;
    // Built after m_hosts and destroyed before it, so the lookup it installs never outlives the
    // object it refers to.
    platform::ScopedHostLookup m_useHosts{m_hosts};
    WebLog m_log;
    StringPageOutput m_page;
    CommandContext m_commands{&m_page, &m_log, false, {}};
    TclInterpreter m_interp;
};

TEST_F(TelnetCommandTest, SendsTheCommandAndKeepsTheAnswerWithoutOptionSequences) {
    FakeConsole console(FakeConsole::Manner::kAnswer);
    SetPort("Software\\Orvik Systems\\Tovra\\Telnet", console.Port());

    // Inside quotes Tcl turns \r\n into a real CR LF, which the console must receive unchanged.
    EXPECT_EQ("1", Run("telnet 127.0.0.1 \"show lines\\r\\n\" answer"));
    EXPECT_EQ("OK", Run("set telnet_result"));
    // The answer holds the console's greeting ahead of the command's own answer.
    EXPECT_EQ("Tovra Server. Orvik\xff\r\nOK\r\n\r\n>" + FakeConsole::AnswerTo("show lines"), Run("set answer"));
    EXPECT_EQ("show lines\r\n", console.Received()) << "the command goes out unchanged";
}

TEST_F(TelnetCommandTest, ThePortOfThePagesSettingsComesFirst) {
    FakeConsole hubConsole(FakeConsole::Manner::kAnswer);
    FakeConsole otherConsole(FakeConsole::Manner::kAnswer);
    SetPort("Software\\Orvik Systems\\Tovra\\Telnet", hubConsole.Port());
    // With a port set under both keys, the page's own settings key wins.
    SetPort("Software\\Orvik Systems\\Tovra\\WebConfig", otherConsole.Port());

    EXPECT_EQ("1", Run("telnet hub \"help\\n\" answer"));
    EXPECT_EQ("help\n", otherConsole.Received());
    EXPECT_EQ("", hubConsole.Received());
}

TEST_F(TelnetCommandTest, ReportsEachFailure) {
    FakeConsole silent(FakeConsole::Manner::kSilent);
    SetPort("Software\\Orvik Systems\\Tovra\\Telnet", silent.Port());
    // Cut to 200 ms so the silent console fails fast; on failure the answer variable is not
    // created.
    m_commands.telnet.firstByteMs = 200;
    EXPECT_EQ("0 {ReadResponse failed! (cmd=quiet\n)}",
              Run("list [telnet 127.0.0.1 \"quiet\\n\" answer] $telnet_result"));
    EXPECT_EQ("0", Run("info exists answer"));

    SetPort("Software\\Orvik Systems\\Tovra\\Telnet", 1);  // nobody listens there
    EXPECT_EQ("0 {Connect failed! (host=127.0.0.1)}", Run("list [telnet 127.0.0.1 x answer] $telnet_result"));
    // A name that cannot be resolved gives the same connect failure text, with that name as host.
    EXPECT_EQ("0 {Connect failed! (host=elsewhere)}", Run("list [telnet elsewhere x answer] $telnet_result"));

    EXPECT_EQ("0", Run("telnet 127.0.0.1 x"));
    EXPECT_EQ("[ERROR: telnet: Invalid number of arguments!]\n", m_page.Text());
}

TEST_F(TelnetCommandTest, AConsoleThatTakesNoConnectionsIsGivenUpOnTime) {
    // A listener that never accepts, its queue filled, leaves further connections unanswered.
    const platform::SocketHandle full = platform::OpenSocket(platform::SocketKind::Stream);
    ASSERT_EQ(0, platform::BindSocket(full, platform::MakeSockAddrIn(0x7f000001, 0)));
    // With a backlog of 0 and four connections queued, the listener takes no more, so the connect
    // must end by connectMs and not hang.
    ASSERT_EQ(0, platform::ListenSocket(full, 0));
    platform::SockAddrIn bound;
    ASSERT_EQ(0, platform::GetLocalAddress(full, &bound));
    std::vector<platform::SocketHandle> queued;
    for (int i = 0; i < 4; ++i) {
        queued.push_back(platform::OpenSocket(platform::SocketKind::Stream));
        (void)platform::ConnectSocketWithin(
            queued.back(), platform::MakeSockAddrIn(0x7f000001, platform::NetToHost16(bound.port)), 100);
    }
    SetPort("Software\\Orvik Systems\\Tovra\\Telnet", platform::NetToHost16(bound.port));
    m_commands.telnet.connectMs = 200;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("0 {Connect failed! (host=127.0.0.1)}", Run("list [telnet 127.0.0.1 x answer] $telnet_result"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    for (const platform::SocketHandle socket : queued)
        platform::CloseSocket(socket);
    platform::CloseSocket(full);
}

TEST_F(TelnetCommandTest, AConsoleThatNeverFallsSilentIsCutOff) {
    FakeConsole endless(FakeConsole::Manner::kEndless);
    SetPort("Software\\Orvik Systems\\Tovra\\Telnet", endless.Port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("1", Run("telnet 127.0.0.1 \"trace on\\n\" answer"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The command still returns 1; the answer is cut at maxAnswer, and totalMs keeps the time
    // bounded.
    EXPECT_EQ("5000", Run("string length $answer")) << "cut at the size limit";
}

TEST(TelnetFilter, RemovesSequencesSplitAcrossPieces) {
    // Each 0xff sequence between the letters is meant to vanish except the doubled 0xff after c,
    // which stands for one data byte, and the NUL before f is dropped, giving abc, 0xff, def.
    const std::string stream = std::string("a\xff\xfb") + "\x01" + "b\xff\xfa\x18\xff\xff\x01\xff\xf0" + "c\xff\xff" +
                               "d\xff\xf1" + "e" + std::string("\0", 1) + "f";
    // Each piece size from one byte to the whole stream splits the sequences at every possible
    // point, so the filter must carry its state across Feed calls.
    for (size_t piece = 1; piece <= stream.size(); ++piece) {
        SCOPED_TRACE(piece);
        TelnetFilter filter;
        std::string text;
        for (size_t start = 0; start < stream.size(); start += piece)
            filter.Feed(std::string_view(stream).substr(start, piece), &text);
        EXPECT_EQ(
            "abc\xff"
            "def",
            text);
    }
}

}  // namespace
}  // namespace webconfig
