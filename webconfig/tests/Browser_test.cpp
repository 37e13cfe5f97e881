// A real browser logs in through the login form and loads the settings page, and loads every
// page of the running program while a connection that sends nothing is open in front of it.
#include "HeadlessBrowser.h"
#include "RunningPellam.h"
#include "platform/Socket.h"
#include "testing/TempRoot.h"
#include "webconfig/Server.h"
#include "webconfig/WebLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace webconfig {
namespace {

using webconfig_testing::HeadlessBrowser;

// What the page shows: its path, whether it finished loading, and its text.
constexpr char kPageState[] =
    "location.pathname + '|' + document.readyState + '|' + "
    "(document.body ? document.body.innerText : '')";

// How long the page's answer took, in milliseconds: from the browser's request to its last byte.
constexpr char kAnswerTime[] =
    "(() => { const n = performance.getEntriesByType('navigation')[0]; "
    "return n ? String(Math.round(n.responseEnd - n.requestStart)) : ''; })()";

// Runs the server on a thread of its own until the test ends, however it ends.
class ServingThread {
public:
    explicit ServingThread(Server& server) : m_server(server), m_thread([&server] { server.Run(); }) {}
    ~ServingThread() {
        m_server.Stop();
        m_thread.join();
    }

private:
    Server& m_server;
    std::thread m_thread;
};

bool Shows(const std::string& state, const std::string& path, const std::string& text) {
    return state.starts_with("/" + path + "|complete|") && state.find(text) != std::string::npos;
}

TEST(Browser, LogsInThroughTheFormAndShowsTheSettings) {
    const std::string why = HeadlessBrowser::WhyUnavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    testing_support::TempRoot root;
    WebLog log;
    log.SetConsole(nullptr);
    ServerOptions options;
    options.root = TOVRA_SOURCE_DIR "/webconfig/Root";
    options.settings.port = 0;
    options.bindAddress = 0x7f000001;
    options.readTimeoutMs = 2000;
    Server server(options, log);
    ASSERT_TRUE(server.Listen());
    const ServingThread serving(server);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";

    HeadlessBrowser browser((root.Path() / "profile").string());
    ASSERT_TRUE(browser.Open(base + "login.html"));
    const auto bound = std::chrono::seconds(20);
    std::string state = browser.WaitFor(
        kPageState, [](const std::string& s) { return Shows(s, "login.html", "Password"); }, bound);
    ASSERT_TRUE(Shows(state, "login.html", "Password")) << state;

    browser.Evaluate(
        "document.getElementById('pass').value = 'Mureb'; "
        "document.querySelector('input[type=submit]').click(); 'sent'");
    state = browser.WaitFor(
        kPageState, [](const std::string& s) { return Shows(s, "login.htm_", "You are logged in"); }, bound);
    ASSERT_TRUE(Shows(state, "login.htm_", "You are logged in")) << state;

    browser.Evaluate("document.querySelector('a[href=\"settings.html\"]').click(); 'going'");
    state = browser.WaitFor(
        kPageState, [](const std::string& s) { return Shows(s, "settings.html", "Hub settings"); }, bound);
    ASSERT_TRUE(Shows(state, "settings.html", "Hub settings")) << state;
    EXPECT_NE(std::string::npos, state.find("Most console sessions")) << state;
    EXPECT_EQ("123", browser.Evaluate("document.getElementById('Telnet.TelnetPort').value"));
    EXPECT_EQ("", browser.Evaluate("document.cookie")) << "the login cookie is out of the page scripts' reach";

    const std::string png = browser.Screenshot();
    ASSERT_TRUE(png.starts_with("\x89PNG")) << png.size();
    const std::filesystem::path folder = TOVRA_BIN_DIR "/../test-artifacts";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "pellam-settings.png", std::ios::binary) << png;
}

// A connection that sends nothing, made before each page: the program must read the browser's
// requests beside it (and beside the connections the browser itself opens and leaves unused).
class SilentConnection {
public:
    explicit SilentConnection(std::uint16_t port) : m_socket(platform::OpenSocket(platform::SocketKind::Stream)) {
        platform::SockAddrIn local;
        if (platform::ConnectSocket(m_socket, platform::MakeSockAddrIn(0x7f000001, port)) == 0 &&
            platform::GetLocalAddress(m_socket, &local) == 0)
            m_port = platform::NetToHost16(local.port);
    }
    ~SilentConnection() { platform::CloseSocket(m_socket); }
    SilentConnection(const SilentConnection&) = delete;
    SilentConnection& operator=(const SilentConnection&) = delete;

    // Its own port; 0 when it could not connect.
    std::uint16_t Port() const { return m_port; }

private:
    platform::SocketHandle m_socket;
    std::uint16_t m_port = 0;
};

TEST(Browser, LoadsEveryPageWhileASilentConnectionIsOpen) {
    const std::string why = HeadlessBrowser::WhyUnavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    testing_support::TempRoot root;
    webconfig_testing::RunningPellam pellam(TOVRA_SOURCE_DIR "/webconfig/Root");
    ASSERT_TRUE(pellam.IsWaiting());
    const std::string base = "http://127.0.0.1:" + std::to_string(pellam.Port()) + "/";
    HeadlessBrowser browser((root.Path() / "profile").string());
    using Ask = std::function<bool()>;
    const auto go = [&](const std::string& page) -> Ask {
        return [&browser, url = base + page] {
            return !browser.Evaluate("location.href = '" + url + "'; 'going'").empty();
        };
    };
    const auto logIn = [&](const std::string& password) -> Ask {
        return [&browser, password] {
            return !browser
                        .Evaluate("document.getElementById('pass').value = '" + password +
                                  "'; document.querySelector('input[type=submit]').click(); 'sent'")
                        .empty();
        };
    };
    const struct {
        Ask ask;
        const char* path;
        const char* text;
    } pages[] = {
        {[&] { return browser.Open(base); }, "", "Hub overview"},
        {go("settings.html"), "settings.html", "Login required"},
        {go("login.html"), "login.html", "Password"},
        {logIn("guess"), "login.htm_", "Wrong password."},
        {logIn("Mureb"), "login.htm_", "You are logged in"},
        {go("boards.html"), "boards.html", "Boards and ports"},
        {go("console.html"), "console.html", "Console"},
        {go("datetime.html"), "datetime.html", "Date and time"},
        {go("settings.html"), "settings.html", "Hub settings"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.text);
        const SilentConnection silent(pellam.Port());
        ASSERT_NE(0, silent.Port());
        ASSERT_TRUE(pellam.WaitUntilHolding(1, std::chrono::seconds(10), silent.Port()));
        ASSERT_TRUE(page.ask());
        const std::string state = browser.WaitFor(
            kPageState, [&page](const std::string& s) { return Shows(s, page.path, page.text); },
            std::chrono::seconds(20));
        // From the browser's request to the last byte of its answer, as the browser measured it:
        // far under the 10 s a silent connection in front would hold a server that waited for it.
        const std::string took = browser.Evaluate(kAnswerTime);
        ASSERT_FALSE(took.empty());
        EXPECT_LT(std::stoi(took), 2000) << state;
        EXPECT_TRUE(Shows(state, page.path, page.text)) << state;
    }
}

}  // namespace
}  // namespace webconfig
