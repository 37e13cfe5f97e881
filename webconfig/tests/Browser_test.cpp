// A real browser logs in through the login form and loads the settings page.
#include "HeadlessBrowser.h"
#include "testing/TempRoot.h"
#include "webconfig/Server.h"
#include "webconfig/WebLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace webconfig {
namespace {

using webconfig_testing::HeadlessBrowser;

// What the page shows: its path, whether it finished loading, and its text.
constexpr char kPageState[] =
    "location.pathname + '|' + document.readyState + '|' + "
    "(document.body ? document.body.innerText : '')";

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

}  // namespace
}  // namespace webconfig
