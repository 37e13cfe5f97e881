// Driving headless Chromium over its debugging pipe.
#include "HeadlessBrowser.h"

#include <sodium.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace webconfig_testing {
namespace {

// WhyUnavailable checks that this path is executable before any test starts a browser.
constexpr const char* kBrowser = "/usr/bin/chromium";
// Each Call waits at most this long for the answer that carries its id.
constexpr auto kAnswerBound = std::chrono::seconds(20);

// Encodes a code point up to 0xFFFF as one to three UTF-8 bytes. For 0xE9 (below 0x800):
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string* out, unsigned code) {
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xc0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        *out += static_cast<char>(0xe0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        *out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

}  // namespace

// The key is matched as plain text with no space after the colon, so a member whose value is not a
// string never matches. Reading stops at the first unescaped quote. An absent key gives an empty
// string, and a message that ends without a closing quote gives what was gathered so far.
std::string JsonStringMember(const std::string& message, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const size_t start = message.find(key);
    if (start == std::string::npos)
        return {};
    std::string value;
    for (size_t i = start + key.size(); i < message.size(); ++i) {
        const char c = message[i];
        if (c == '"')
            return value;
        if (c != '\\' || i + 1 >= message.size()) {
            value += c;
            continue;
        }
        const char escaped = message[++i];
        switch (escaped) {
        case 'n':
            value += '\n';
            break;
        case 't':
            value += '\t';
            break;
        case 'r':
            value += '\r';
            break;
        case 'b':
            value += '\b';
            break;
        case 'f':
            value += '\f';
            break;
        case 'u':
            // Here i points at 'u', so all four hex digits need indexes up to i+4. If there are
            // too few, the escape is dropped. Adding 4 leaves i on the last digit, and the loop's
            // ++i moves past it.
            if (i + 4 < message.size()) {
                AppendUtf8(&value, static_cast<unsigned>(std::stoul(message.substr(i + 1, 4), nullptr, 16)));
                i += 4;
            }
            break;
        default:
            value += escaped;
            break;
        }
    }
    return value;
}

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string HeadlessBrowser::WhyUnavailable() {
    return access(kBrowser, X_OK) == 0 ? std::string() : std::string(kBrowser) + " is not installed";
}

// The pipes are close-on-exec so that the parent's ends do not reach the browser. If a pipe cannot
// be made, m_pid stays -1 and every Call returns empty.
HeadlessBrowser::HeadlessBrowser(const std::string& profileFolder) {
    int toBrowser[2];
    int fromBrowser[2];
    if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        // The browser reads commands on descriptor 3 and writes answers on 4. The pipe's ends are
        // moved above 4 first: one may lie on 3 or 4 already, where dup2 would leave it to be
        // closed at exec, or where the other end would replace it.
        const int commands = fcntl(toBrowser[0], F_DUPFD_CLOEXEC, 5);
        const int answers = fcntl(fromBrowser[1], F_DUPFD_CLOEXEC, 5);
        // dup2 clears close-on-exec on its target, so only descriptors 3 and 4 and the standard
        // three survive execv.
        dup2(commands, 3);
        dup2(answers, 4);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        const std::string profile = "--user-data-dir=" + profileFolder;
        // --remote-debugging-pipe makes the browser use descriptors 3 and 4. The resolver rule
        // maps every host to NOTFOUND except 127.0.0.1.
        const char* argv[] = {kBrowser,
                              "--headless",
                              "--no-sandbox",
                              "--disable-gpu",
                              "--disable-dev-shm-usage",
                              "--remote-debugging-pipe",
                              profile.c_str(),
                              "--no-first-run",
                              "--no-default-browser-check",
                              "--disable-background-networking",
                              "--disable-component-update",
                              "--disable-sync",
                              "--disable-extensions",
                              "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
                              "--window-size=1100,900",
                              "about:blank",
                              nullptr};
        execv(kBrowser, const_cast<char* const*>(argv));
        // This runs only when execv fails. _exit leaves the parent's copied stdio buffers and exit
        // handlers alone.
        _exit(127);
    }
    // With the child's ends closed here, a read on m_fromBrowser sees end of file once the browser
    // has gone.
    close(toBrowser[0]);
    close(fromBrowser[1]);
    m_toBrowser = toBrowser[1];
    m_fromBrowser = fromBrowser[0];
}

// Sends Browser.close, then polls every 20 ms for up to 5 s for the child to exit. After that it
// kills the child and reaps it, so no zombie is left.
HeadlessBrowser::~HeadlessBrowser() {
    if (m_pid > 0) {
        (void)Call("Browser.close", "{}", false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (m_toBrowser >= 0)
        close(m_toBrowser);
    if (m_fromBrowser >= 0)
        close(m_fromBrowser);
}

// Messages on the pipe end with a NUL byte. Bytes past the first message stay in m_pending for the
// next call. Returns false at the deadline or when the pipe ends or fails. A poll that times out
// or is interrupted loops back to check the deadline again.
bool HeadlessBrowser::ReadMessage(std::string* message, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const size_t end = m_pending.find('\0');
        if (end != std::string::npos) {
            *message = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd poller{m_fromBrowser, POLLIN, 0};
        if (poll(&poller, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[65536];
        const ssize_t count = read(m_fromBrowser, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        m_pending.append(buffer, static_cast<size_t>(count));
    }
}

// Ids rise from 1. Messages that are not this command's answer, such as events, are read and
// dropped. The prefix includes the comma so that id 1 does not match id 12. Returns empty when no
// browser runs, the write is short, or no answer comes within kAnswerBound.
std::string HeadlessBrowser::Call(const std::string& method, const std::string& params, bool toPage) {
    if (m_pid <= 0)
        return {};
    const int id = m_nextId++;
    std::string command = "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonString(method) +
                          ",\"params\":" + params;
    if (toPage)
        command += ",\"sessionId\":" + JsonString(m_session);
    command += "}";
    command += '\0';
    if (write(m_toBrowser, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
        return {};
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
    for (std::string message; ReadMessage(&message, deadline);) {
        if (message.starts_with(prefix))
            return message;
    }
    return {};
}

// With flatten set, commands to the page go over the same pipe tagged with the session id. Call
// sends that id when toPage is true, so Open must succeed before Evaluate or Screenshot can work.
bool HeadlessBrowser::Open(const std::string& url) {
    const std::string created = Call("Target.createTarget", "{\"url\":" + JsonString(url) + "}", false);
    const std::string target = JsonStringMember(created, "targetId");
    if (target.empty())
        return false;
    const std::string attached = Call("Target.attachToTarget",
                                      "{\"targetId\":" + JsonString(target) + ",\"flatten\":true}", false);
    m_session = JsonStringMember(attached, "sessionId");
    return !m_session.empty();
}

// Only a string result comes back, because JsonStringMember needs a quote after "value":. A thrown
// script error gives empty.
std::string HeadlessBrowser::Evaluate(const std::string& expression) {
    const std::string answer = Call("Runtime.evaluate",
                                    "{\"expression\":" + JsonString(expression) + ",\"returnByValue\":true}", true);
    if (answer.find("\"exceptionDetails\"") != std::string::npos)
        return {};
    return JsonStringMember(answer, "value");
}

// The last value is returned even when `wanted` never accepted it, so the caller has to check it
// again. A bound of zero or less evaluates nothing and returns empty.
std::string HeadlessBrowser::WaitFor(const std::string& expression,
                                     const std::function<bool(const std::string&)>& wanted,
                                     std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string value;
    while (std::chrono::steady_clock::now() < deadline) {
        value = Evaluate(expression);
        if (wanted(value))
            return value;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return value;
}

// The decoded bytes never outnumber the base64 characters, so a buffer of encoded.size() is
// enough, and length receives the real size.
std::string HeadlessBrowser::Screenshot() {
    const std::string answer = Call("Page.captureScreenshot", "{\"format\":\"png\"}", true);
    const std::string encoded = JsonStringMember(answer, "data");
    std::vector<unsigned char> png(encoded.size());
    size_t length = 0;
    if (encoded.empty() || sodium_base642bin(png.data(), png.size(), encoded.c_str(), encoded.size(), nullptr, &length,
                                             nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    return std::string(reinterpret_cast<const char*>(png.data()), length);
}

}  // namespace webconfig_testing
