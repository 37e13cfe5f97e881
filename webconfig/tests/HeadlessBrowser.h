// A headless Chromium that a test drives over its debugging pipe: open a
// page, run a line of script in it, wait for what it shows, take a picture.
//
// The browser runs in a process of its own with a fresh profile; it resolves
// no host names, so it can reach only addresses given as numbers. Every wait
// is bounded; the browser is killed when the object goes.
//
// Threading: built, driven and destroyed on one thread.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <functional>
#include <string>

namespace webconfig_testing {

class HeadlessBrowser {
public:
    // Why no browser can be started here, or empty when one can.
    static std::string WhyUnavailable();

    explicit HeadlessBrowser(const std::string& profileFolder);
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Opens a tab on url and attaches to it; false when the browser does not answer.
    bool Open(const std::string& url);

    // Runs a script expression in the page; its value as text, or empty when it failed.
    std::string Evaluate(const std::string& expression);

    // Evaluates `expression` every 100 ms until `wanted` accepts its value; the last value.
    std::string WaitFor(const std::string& expression, const std::function<bool(const std::string&)>& wanted,
                        std::chrono::milliseconds bound);

    // A PNG picture of the page, or empty.
    std::string Screenshot();

private:
    // Sends one command (to the page when attached) and returns its response message.
    std::string Call(const std::string& method, const std::string& params, bool toPage);
    bool ReadMessage(std::string* message, std::chrono::steady_clock::time_point deadline);

    pid_t m_pid = -1;
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    int m_nextId = 1;
    std::string m_session;
    std::string m_pending;
};

// The value of a JSON string member `name` in `message` (first occurrence), unescaped.
std::string JsonStringMember(const std::string& message, const std::string& name);

// Text as a JSON string literal with its quotes.
std::string JsonString(const std::string& text);

}  // namespace webconfig_testing
