// The server end to end: curl through the whole login, pages read and posted with the cookie,
// refused cookies, hostile paths and bodies (written to the log once per client address), an idle
// client, the console page, and the program itself.
#include "webconfig/Server.h"
#include "CapturedLog.h"

#include "FakeConsole.h"
#include "HttpAnswer.h"
#include "ProgramRun.h"
#include "RunningPellam.h"
#include "foundation/OutsideInputLine.h"
#include "platform/Clock.h"
#include "platform/LoginThrottle.h"
#include "platform/Registry.h"
#include "testing/ChildProcess.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

namespace webconfig {
namespace {

using webconfig_testing::FakeConsole;
using webconfig_testing::ProgramResult;
using webconfig_testing::RunProgram;
using webconfig_testing::RunningPellam;
using webconfig_testing::SendRaw;

const std::string kPages = TOVRA_SOURCE_DIR "/webconfig/Root";
const std::string kRegtool = TOVRA_BIN_DIR "/regtool";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How many times part stands in text.
size_t CountOf(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The cookie text a response sets, or empty.
std::string CookieOf(const std::string& response) {
    std::smatch match;
    if (std::regex_search(response, match, std::regex("Set-Cookie: (VALUE=[a-z0-9]{16})")))
        return match[1];
    return {};
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        COutsideInputLine::ForgetAllSources();
        m_server = std::make_unique<Server>(m_options, m_log);
        ASSERT_TRUE(m_server->Listen());
        m_thread = std::thread([this] { m_server->Run(); });
        m_base = "http://127.0.0.1:" + std::to_string(m_server->Port()) + "/";
    }

    void TearDown() override {
        m_server->Stop();
        m_thread.join();
    }

    // curl's answer (headers and body) to a request of `path`, with more curl options.
    std::string Curl(const std::string& path, std::vector<std::string> options = {}) {
        std::vector<std::string> command = {"curl", "-s", "-i", "--path-as-is", "--max-time", "15"};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(m_base + path);
        const ProgramResult result = RunProgram(command);
        EXPECT_EQ(0, result.status) << path;
        return result.output;
    }

    std::string Login(const std::string& password) { return Curl("login.htm_", {"-d", "pass=" + password}); }

    static ServerOptions Options() {
        ServerOptions options;
        options.root = kPages;
        options.settings.port = 0;
        options.readTimeoutMs = 500;
        options.telnet.firstByteMs = 2000;
        options.telnet.nextByteMs = 150;
        return options;
    }

    ServerOptions m_options = Options();
    testing_support::TempRoot m_root;
    platform::FakeClock m_clock;
    platform::ScopedClock m_useClock{m_clock};
    webconfig_testing::CapturedLog m_log;
    std::unique_ptr<Server> m_server;
    std::thread m_thread;
    std::string m_base;
};

TEST_F(ServerTest, LogsInAndChangesASetting) {
    const std::string required = Curl("settings.html");
    EXPECT_TRUE(required.starts_with("HTTP/1.0 200 ok\r\nContent-type: text/html\r\n")) << required;
    EXPECT_TRUE(Has(required, "<h1>Login required</h1>")) << required;
    EXPECT_FALSE(Has(required, "Set-Cookie")) << required;
    EXPECT_TRUE(Has(m_log.Text(), ": GET  'settings.html': Login required!"));

    const std::string failure = Login("guess");
    EXPECT_TRUE(Has(failure, "Wrong password.")) << failure;
    EXPECT_FALSE(Has(failure, "Set-Cookie")) << failure;

    const std::string ok = Login("mUreB");
    EXPECT_TRUE(Has(ok, "You are logged in.")) << ok;
    EXPECT_TRUE(
        std::regex_search(ok, std::regex("\r\nSet-Cookie: VALUE=[a-z0-9]{16}; Path=/; HttpOnly; SameSite=Strict\r\n")))
        << ok;
    const std::string cookie = CookieOf(ok);

    const std::string settings = Curl("settings.html", {"-b", cookie});
    EXPECT_TRUE(std::regex_search(
        settings, std::regex("\r\nSet-Cookie: \r\nContent-Length: [0-9]+\r\n\r\n<!-- Pellam v1.4b -->\r\n")))
        << settings;
    EXPECT_TRUE(Has(settings, "<h1>Hub settings</h1>")) << settings;
    EXPECT_TRUE(Has(settings, "name=\"Telnet.TelnetPort\" value=\"123\"")) << settings;

    const std::string saved = Curl("settings.html",
                                   {"-b", cookie, "-d", "Telnet.TelnetPort=2300&.HostID=0x12&save=Save"});
    EXPECT_TRUE(Has(saved, "Saved.")) << saved;
    EXPECT_TRUE(Has(saved, "name=\"Telnet.TelnetPort\" value=\"2300\"")) << saved;
    EXPECT_EQ("    \"TelnetPort\" REG_DWORD 0x000008fc (2300)\n",
              RunProgram({kRegtool, "query", "HKLM\\Software\\Orvik Systems\\Tovra\\Telnet", "TelnetPort"}).output);
    EXPECT_EQ("    \"HostID\" REG_DWORD 0x00000012 (18)\n",
              RunProgram({kRegtool, "query", "HKLM\\Software\\Orvik Systems\\Tovra", "HostID"}).output);

    const std::string refused = Curl("settings.html", {"-b", cookie, "-d", "Telnet.TelnetPort=oops&save=Save"});
    EXPECT_TRUE(Has(refused, "is not a number")) << refused;
}

TEST_F(ServerTest, RefusesCookiesThatAreForgedExpiredFromTheFutureOrFromAnotherAddress) {
    const std::string cookie = CookieOf(Login("Mureb"));
    ASSERT_FALSE(cookie.empty());
    EXPECT_TRUE(Has(Curl("boards.html", {"-b", cookie}), "<h1>Boards and ports</h1>"));

    std::string forged = cookie;
    forged[6] = forged[6] == 'k' ? 'q' : 'k';
    EXPECT_TRUE(Has(Curl("boards.html", {"-b", forged}), "Login required")) << "forged";
    EXPECT_TRUE(Has(Curl("boards.html", {"-b", cookie, "--interface", "127.0.0.2"}), "Login required"))
        << "another address";

    m_clock.Advance(28800 * 1000);
    EXPECT_TRUE(Has(Curl("boards.html", {"-b", cookie}), "<h1>Boards and ports</h1>")) << "still within its life";
    m_clock.Advance(1000);
    EXPECT_TRUE(Has(Curl("boards.html", {"-b", cookie}), "Login required")) << "expired";

    const std::string later = CookieOf(Login("Mureb"));
    m_clock.SetWallTime(m_clock.WallTime() - 61);
    EXPECT_TRUE(Has(Curl("boards.html", {"-b", later}), "Login required")) << "from the future";
}

TEST_F(ServerTest, ServesPublicFilesWithoutALogin) {
    const std::string index = Curl("");
    EXPECT_TRUE(Has(index, "<h1>Hub overview</h1>")) << index;
    EXPECT_TRUE(Has(index, "<tr><th>Console port</th><td>123</td></tr>")) << index;
    EXPECT_TRUE(Has(Curl("LOGIN.html"), "name=\"pass\""));
    const std::string logo = Curl("logo.png");
    const std::string header = "HTTP/1.0 200 OK\r\nContent-type: image/png\r\nContent-Length: " +
                               std::to_string(std::filesystem::file_size(kPages + "/logo.png")) + "\r\n\r\n\x89PNG";
    EXPECT_TRUE(logo.starts_with(header)) << logo.substr(0, 80);
}

// Every answer says the length of its body, so that a client can tell an answer cut short from
// a whole one: pages, files, the login page that stands for another, and every error.
TEST_F(ServerTest, EveryAnswerSaysItsLength) {
    const struct {
        std::string request;
        const char* status;
    } cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 ok\r\n"},
        {"GET /logo.png HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n"},
        {"GET /settings.html HTTP/1.0\r\n\r\n", "HTTP/1.0 200 ok\r\n"},
        {"POST /login.htm_ HTTP/1.0\r\nContent-Length: 10\r\n\r\npass=Mureb", "HTTP/1.0 200 ok\r\n"},
        {"GET /missing.png HTTP/1.0\r\n\r\n", "HTTP/1.0 404 File not found\r\n"},
        {"GET / HTTP/1.0\r\nX-Long: " + std::string(9000, 'l') + "\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
        {"POST / HTTP/1.0\r\nContent-Length: 1048577\r\n\r\n", "HTTP/1.0 413 Request Entity Too Large\r\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.request.substr(0, 40));
        const std::string answer = SendRaw(m_server->Port(), test.request);
        EXPECT_TRUE(answer.starts_with(test.status)) << answer.substr(0, 200);
        EXPECT_TRUE(webconfig_testing::IsWhole(answer)) << answer.substr(0, 200);
    }
}

TEST_F(ServerTest, HostilePathsAreNotFound) {
    const char* const paths[] = {
        "../../../../etc/passwd", "sub/../../x.html", "header.htcl", ".hidden.html", "%2e%2e/x.html", "missing.html",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // Without a cookie, as pages that exist would need one and the rest must be missing anyway.
        const std::string answer = Curl(path);
        EXPECT_TRUE(answer.starts_with("HTTP/1.0 404 File not found\r\n") || Has(answer, "Login required")) << answer;
        EXPECT_FALSE(Has(answer, "root:")) << answer;
    }
    const std::string cookie = CookieOf(Login("Mureb"));
    EXPECT_TRUE(Curl("header.htcl", {"-b", cookie}).starts_with("HTTP/1.0 404 File not found\r\n"));

    struct RawCase {
        std::string path;
        const char* expected;
    };
    const RawCase raw[] = {
        {std::string("x\0.html", 7), "HTTP/1.0 404 File not found\r\n"},
        {"x\x01.html", "HTTP/1.0 404 File not found\r\n"},
        {std::string(256, 'a') + ".html", "HTTP/1.0 404 File not found\r\n"},
        {"..\\..\\etc\\passwd", "HTTP/1.0 404 File not found\r\n"},
    };
    for (const RawCase& test : raw) {
        SCOPED_TRACE(test.path.substr(0, 30));
        const std::string answer = SendRaw(m_server->Port(), "GET /" + test.path + " HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(answer.starts_with(test.expected)) << answer.substr(0, 200);
    }
    const std::string escaped = SendRaw(m_server->Port(), "GET /<script>x</script>.png HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(Has(escaped, "File &lt;script&gt;x&lt;/script&gt;.png not found!")) << escaped;
}

TEST_F(ServerTest, HostileRequestsAreRefusedAndClosed) {
    struct Case {
        std::string request;
        const char* status;
    };
    std::string manyHeaders = "GET / HTTP/1.0\r\n";
    for (int i = 0; i < 101; ++i)
        manyHeaders += "X-Filler: 1\r\n";
    const Case cases[] = {
        {"POST /login.htm_ HTTP/1.0\r\nContent-Length: abc\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
        {"POST /login.htm_ HTTP/1.0\r\nContent-Length: -5\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
        {"POST /login.htm_ HTTP/1.0\r\nContent-Length: 1048577\r\n\r\n", "HTTP/1.0 413 Request Entity Too Large\r\n"},
        {"GET / HTTP/1.0\r\nX-Long: " + std::string(9000, 'l') + "\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
        {manyHeaders + "\r\n", "HTTP/1.0 400 Bad Request\r\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.request.substr(0, 60));
        EXPECT_TRUE(SendRaw(m_server->Port(), test.request).starts_with(test.status));
    }
    // A form of exactly the largest size is taken.
    const std::string body = "pass=Mureb&filler=" + std::string(1048576 - 18, 'f');
    const std::string large = SendRaw(m_server->Port(), "POST /login.htm_ HTTP/1.0\r\nContent-Length: " +
                                                            std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(Has(large, "Set-Cookie: VALUE=")) << large.substr(0, 300);
    EXPECT_TRUE(Has(m_log.Text(), ": Resizing form buffer to 1048577..."));
}

TEST_F(ServerTest, HostileRequestsFromOneAddressAreOneLogLineEach) {
    constexpr int kRequests = 300;
    const size_t before = m_log.Text().size();
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(SendRaw(m_server->Port(), "GET / HTTP/1.0\r\nX-Long: " + std::string(9000, 'l') + "\r\n\r\n")
                        .starts_with("HTTP/1.0 400 Bad Request\r\n"));
        ASSERT_TRUE(Has(SendRaw(m_server->Port(), "GET /boards-" + std::to_string(i) + ".html HTTP/1.0\r\n\r\n"),
                        "Login required"));
    }
    const std::string text = m_log.Text();
    EXPECT_EQ(CountOf(text, ": Request header too large!"), 1u);
    EXPECT_EQ(CountOf(text, ": Login required!"), 1u);
    EXPECT_LT(text.size() - before, 10000u) << 2 * kRequests << " requests";
}

// A flood of ordinary requests from one address (pages, a picture, a missing page, a form post)
// writes each of its lines once a minute, with its count, whatever module writes them: the whole
// log is measured.
TEST_F(ServerTest, AFloodOfRequestsFromOneAddressIsALineAMinute) {
    constexpr int kRounds = 100;
    const std::string requests[] = {
        "GET / HTTP/1.0\r\n\r\n",
        "GET /logo.png HTTP/1.0\r\n\r\n",
        "GET /missing.png HTTP/1.0\r\n\r\n",
        "POST /index.html HTTP/1.0\r\nContent-Length: 5\r\n\r\na=1&b",
    };
    const size_t before = m_log.Text().size();
    for (int minute = 0; minute < 2; ++minute) {
        for (int i = 0; i < kRounds; ++i) {
            for (const std::string& request : requests)
                ASSERT_TRUE(SendRaw(m_server->Port(), request).starts_with("HTTP/1.0 ")) << request;
        }
        m_clock.Advance(60000);
    }
    const std::string text = m_log.Text().substr(before);
    EXPECT_LT(text.size(), 10000u) << 2 * kRounds * std::size(requests) << " requests:\n" << text;
    // Each line is said at the first request and again, with its count, at the first of the next minute.
    for (const char* line : {": GET  ''", ": POST 'index.html'", "ERROR: File not found 'missing.png'!"})
        EXPECT_EQ(CountOf(text, line), 2u) << line << "\n" << text;
    EXPECT_EQ(CountOf(text, "(300 times in the last minute)"), 1u) << text;
    EXPECT_EQ(CountOf(text, "(100 times in the last minute)"), 2u) << text;
}

TEST_F(ServerTest, AnIdleClientDoesNotHoldTheServer) {
    const platform::SocketHandle idle = platform::OpenSocket(platform::SocketKind::Stream);
    ASSERT_EQ(0, platform::ConnectSocket(idle, platform::MakeSockAddrIn(0x7f000001, m_server->Port())));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Has(Curl(""), "<h1>Hub overview</h1>"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    char byte;
    EXPECT_EQ(0, platform::ReceiveBytes(idle, &byte, 1)) << "the idle connection was closed";
    platform::CloseSocket(idle);
}

// Connects from the loopback address `from` (host order) and sends the request.
platform::SocketHandle Ask(std::uint16_t port, std::uint32_t from, const std::string& request) {
    const platform::SocketHandle client = platform::OpenSocket(platform::SocketKind::Stream);
    EXPECT_EQ(0, platform::BindSocket(client, platform::MakeSockAddrIn(from, 0)));
    EXPECT_EQ(0, platform::ConnectSocket(client, platform::MakeSockAddrIn(0x7f000001, port)));
    EXPECT_EQ(static_cast<int>(request.size()), platform::SendBytes(client, request.data(), request.size()));
    return client;
}

// What comes until the server closes the connection (within 10 s); the connection is closed.
std::string ReadAnswer(platform::SocketHandle client) {
    std::string answer;
    char buffer[4096];
    for (int count = 1; count > 0 && platform::WaitReadable(client, 10000) > 0;) {
        count = platform::ReceiveBytes(client, buffer, sizeof buffer);
        answer.append(buffer, static_cast<size_t>(std::max(count, 0)));
    }
    platform::CloseSocket(client);
    return answer;
}

// An address that keeps guessing passwords gets at most one answer a second, however many
// connections it uses, and another address asking meanwhile is answered at once: the answers
// wait, not the server.
TEST_F(ServerTest, AnAddressThatKeepsGuessingIsAnsweredLaterAndHoldsUpNoOther) {
    for (int i = 0; i <= platform::LoginThrottle::kRefusalsAllowed; ++i)
        ASSERT_TRUE(Has(Login("guess"), "Wrong password.")) << "the eleventh refusal is counted after its answer";
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    const auto asked = std::chrono::steady_clock::now();
    std::vector<platform::SocketHandle> guesses;
    for (int i = 0; i < 3; ++i)
        guesses.push_back(Ask(m_server->Port(), 0x7f000001, request));

    EXPECT_TRUE(Has(ReadAnswer(Ask(m_server->Port(), 0x7f000002, request)), "<h1>Hub overview</h1>"));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(platform::LoginThrottle::kDelayMs))
        << "another address is answered at once";
    for (size_t i = 0; i < guesses.size(); ++i) {
        EXPECT_TRUE(Has(ReadAnswer(guesses[i]), "<h1>Hub overview</h1>")) << i;
        EXPECT_GE(std::chrono::steady_clock::now() - asked,
                  std::chrono::milliseconds((i + 1) * platform::LoginThrottle::kDelayMs))
            << i;
    }
}

TEST_F(ServerTest, TheConsolePageShowsTheConsolesAnswer) {
    FakeConsole console(FakeConsole::Manner::kAnswer);
    ASSERT_EQ(0, RunProgram({kRegtool, "set", "HKLM\\Software\\Orvik Systems\\Tovra\\Telnet", "TelnetPort", "dword",
                             std::to_string(console.Port())})
                     .status);
    const std::string cookie = CookieOf(Login("Mureb"));
    const std::string page = Curl("console.html", {"-b", cookie, "--data-urlencode", "command=show <lines>"});
    EXPECT_TRUE(Has(page, "<pre id=\"answer\">Tovra Server. Orvik")) << page;
    EXPECT_TRUE(Has(page, "You said: show &lt;lines&gt;")) << page;
    EXPECT_EQ("show <lines>\r\n", console.Received());
}

// A page that waits for a silent console is made on the server's one thread, for longer than a
// request may take.
class SlowPageTest : public ServerTest {
protected:
    SlowPageTest() {
        m_options.readTimeoutMs = 2000;
        m_options.telnet.firstByteMs = 4000;
    }
};

// A connection admitted before such a page began, whose whole request came while the page was
// made, is answered once the page is done: its request is read before it is judged overdue, so
// the time it waited for another's page is not counted against it.
TEST_F(SlowPageTest, ARequestThatCameWhileAnotherPageWasMadeIsAnswered) {
    FakeConsole console(FakeConsole::Manner::kSilent);
    ASSERT_EQ(0, RunProgram({kRegtool, "set", "HKLM\\Software\\Orvik Systems\\Tovra\\Telnet", "TelnetPort", "dword",
                             std::to_string(console.Port())})
                     .status);
    const std::string cookie = CookieOf(Login("Mureb"));
    const platform::SocketHandle waiting = platform::OpenSocket(platform::SocketKind::Stream);
    ASSERT_EQ(0, platform::ConnectSocket(waiting, platform::MakeSockAddrIn(0x7f000001, m_server->Port())));
    // Connections are taken in the order they came: the waiting one is admitted once this is answered.
    ASSERT_TRUE(Has(Curl(""), "<h1>Hub overview</h1>"));
    std::future<std::string> slowPage = std::async(std::launch::async, [this, &cookie] {
        return Curl("console.html", {"-b", cookie, "-d", "command=status"});
    });
    const auto asked = std::chrono::steady_clock::now();
    while (console.Received().find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < asked + std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(std::string::npos, console.Received().find('\n')) << "the page asks the console";
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(static_cast<int>(request.size()), platform::SendBytes(waiting, request.data(), request.size()));

    const std::string answer = ReadAnswer(waiting);
    EXPECT_TRUE(Has(answer, "<h1>Hub overview</h1>")) << answer;
    EXPECT_TRUE(Has(slowPage.get(), "ReadResponse failed! (cmd=status")) << "the page that held the server up";
    EXPECT_FALSE(Has(m_log.Text(), "The request did not arrive in time")) << m_log.Text();
}

// Pages of the test's own, in its root: an index page of 5 MiB, larger than an answer may hold,
// and a small file.
class LargePageTest : public ServerTest {
protected:
    LargePageTest() {
        const std::filesystem::path pages = m_root.Path() / "pages";
        std::filesystem::create_directories(pages);
        std::ofstream(pages / "index.html") << "[[print [string repeat x " << 5 * 1024 * 1024 << "]]]";
        std::ofstream(pages / "small.txt") << "small";
        m_options.root = pages.string();
    }
};

// A page beyond what an answer may hold is answered with an error that names the limit, which
// is traced; the server goes on.
TEST_F(LargePageTest, APageLargerThanAnAnswerMayHoldIsAnsweredWithAnError) {
    const std::string answer = SendRaw(m_server->Port(), "GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 500 Internal Server Error\r\n")) << answer.substr(0, 200);
    EXPECT_TRUE(answer.ends_with("\r\n\r\nPage too large: more than 4194304 bytes!\r\n")) << answer.substr(0, 200);
    EXPECT_TRUE(webconfig_testing::IsWhole(answer)) << answer.substr(0, 200);
    EXPECT_TRUE(Has(m_log.Text(), ": The page is larger than 4194304 bytes and is not sent!")) << m_log.Text();
    EXPECT_TRUE(SendRaw(m_server->Port(), "GET /small.txt HTTP/1.0\r\n\r\n").ends_with("\r\n\r\nsmall"));
}

// Pages of the test's own: an index page that takes 3 s to make, and a file larger than what the
// system holds for a connection; a client is given 1 s to take a byte of its answer.
class SlowPageBesideADownloadTest : public ServerTest {
protected:
    static constexpr size_t kLarge = 16 * 1024 * 1024;

    SlowPageBesideADownloadTest() {
        const std::filesystem::path pages = m_root.Path() / "pages";
        std::filesystem::create_directories(pages);
        std::ofstream(pages / "index.html") << "[[after 3000]]slow page";
        std::ofstream(pages / "large.bin", std::ios::binary) << std::string(kLarge, 'L');
        m_options.root = pages.string();
        m_options.sendTimeoutMs = 1000;
    }
};

// A client that went on taking its answer while the server was making another's page, for longer
// than the send time-out, is not taken for one that stopped: its answer is sent on, whole.
TEST_F(SlowPageBesideADownloadTest, AClientThatReadWhileAnotherPageWasMadeGetsItsWholeAnswer) {
    const platform::SocketHandle download = platform::OpenSocket(platform::SocketKind::Stream);
    // A fixed receive buffer, so that what the system holds for the connection is a small part of
    // the file.
    ASSERT_EQ(0, platform::SetReceiveBufferSize(download, 64 * 1024));
    ASSERT_EQ(0, platform::ConnectSocket(download, platform::MakeSockAddrIn(0x7f000001, m_server->Port())));
    const std::string request = "GET /large.bin HTTP/1.0\r\n\r\n";
    ASSERT_EQ(static_cast<int>(request.size()), platform::SendBytes(download, request.data(), request.size()));
    // The answer fills what the system holds for it at once; then another's page is asked for, and
    // the download is read again while that page is made.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::future<std::string> slowPage = std::async(
        std::launch::async, [this] { return SendRaw(m_server->Port(), "GET / HTTP/1.0\r\n\r\n"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string answer = ReadAnswer(download);
    EXPECT_TRUE(webconfig_testing::IsWhole(answer)) << answer.size() << " bytes";
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::string(kLarge, 'L'))) << answer.size() << " bytes";
    EXPECT_TRUE(slowPage.get().ends_with("slow page"));
    EXPECT_FALSE(Has(m_log.Text(), "The answer could not be sent in time!")) << m_log.Text();
}

TEST_F(ServerTest, TheDateAndTimePageSetsTheClockThroughTheRecordedRequest) {
    const std::string cookie = CookieOf(Login("Mureb"));
    const std::string page = Curl("datetime.html", {"-b", cookie, "-d", "time=7:05:09&date=2/30/2026"});
    EXPECT_TRUE(Has(page, "Time set to 07:05:09.")) << page;
    EXPECT_TRUE(Has(page, "The date \"2/30/2026\" was not set")) << page;
    EXPECT_TRUE(Has(m_log.Text(), "SetDate(02/30/2026)\nSetTime failed!\n")) << m_log.Text();
}

TEST(PellamProgram, ServesOnItsPortUntilTerminated) {
    testing_support::TempRoot root;
    RunningPellam running(kPages);
    ASSERT_TRUE(running.IsWaiting());
    testing_support::ChildProcess& pellam = running.Process();
    const std::string transcript = pellam.Transcript();
    EXPECT_TRUE(Has(transcript, "Port=" + std::to_string(running.Port()))) << transcript;
    EXPECT_TRUE(Has(transcript, "Password not found in registry. Using default!")) << transcript;

    const ProgramResult index = RunProgram(
        {"curl", "-s", "--max-time", "10", "http://127.0.0.1:" + std::to_string(running.Port()) + "/"});
    EXPECT_TRUE(Has(index.output, "<h1>Hub overview</h1>")) << index.output;
    EXPECT_EQ(0, pellam.Terminate(std::chrono::seconds(10)));
    EXPECT_TRUE(Has(pellam.Transcript() + pellam.Rest(), "End!")) << pellam.Transcript() << pellam.Rest();
}

// SIGINT and SIGTERM end pellam with status 0 and its last trace line in every state: before any
// request, while a client holds a request it has not finished sending, and idle after a request.
TEST(PellamProgram, StopsCleanlyOnEitherSignalInEveryState) {
    enum class State { kBeforeAnyRequest, kDuringOne, kIdleAfterOne };
    const struct {
        const char* name;
        State state;
    } states[] = {{"before any request", State::kBeforeAnyRequest},
                  {"during one", State::kDuringOne},
                  {"idle after one", State::kIdleAfterOne}};
    testing_support::TempRoot root;
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(state.name) + (signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
            RunningPellam running(kPages);
            ASSERT_TRUE(running.IsWaiting());
            testing_support::ChildProcess& pellam = running.Process();
            const std::uint16_t port = running.Port();
            platform::SocketHandle client = platform::kInvalidSocket;
            if (state.state == State::kDuringOne) {
                client = platform::OpenSocket(platform::SocketKind::Stream);
                ASSERT_EQ(0, platform::ConnectSocket(client, platform::MakeSockAddrIn(0x7f000001, port)));
                const std::string begun = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n";
                ASSERT_EQ(static_cast<int>(begun.size()), platform::SendBytes(client, begun.data(), begun.size()));
                ASSERT_TRUE(running.WaitUntilHolding(1, std::chrono::seconds(10)));
            }
            if (state.state == State::kIdleAfterOne) {
                const ProgramResult index = RunProgram(
                    {"curl", "-s", "--max-time", "10", "http://127.0.0.1:" + std::to_string(port) + "/"});
                ASSERT_TRUE(Has(index.output, "<h1>Hub overview</h1>")) << index.output;
            }
            const auto signalled = std::chrono::steady_clock::now();
            pellam.Signal(signal);
            EXPECT_EQ(0, pellam.Finish(std::chrono::seconds(10))) << pellam.Transcript() << pellam.Rest();
            // Well within the request's own 10 s deadline: the stop ends the request it interrupts.
            EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
            EXPECT_TRUE(Has(pellam.Transcript() + pellam.Rest(), "End!")) << pellam.Transcript() << pellam.Rest();
            if (client != platform::kInvalidSocket)
                platform::CloseSocket(client);
        }
    }
}

TEST(PellamProgram, HelpDescribesTheOptionsAndSettings) {
    const ProgramResult help = RunProgram({TOVRA_BIN_DIR "/pellam", "--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_TRUE(Has(help.output, "--root FOLDER")) << help.output;
    EXPECT_TRUE(Has(help.output, "Port (default 80)")) << help.output;
}

}  // namespace
}  // namespace webconfig
