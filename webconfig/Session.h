// One client connection's answer: its request, once read, checked against the
// login and answered with a page, a file, a login result or an error.
//
// Each session has its own Tcl interpreter with the page commands, so nothing
// a page sets survives into the next connection; it is made only when a page
// or a form needs it, so that a refused request or a plain file costs none.
//
// Threading: made, run and destroyed on the server's thread.
#pragma once

#include "webconfig/HttpRequest.h"
#include "webconfig/TclCommands.h"
#include "webconfig/TclInterpreter.h"
#include "webconfig/TelnetClient.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class LoginThrottle;
}  // namespace platform

namespace webconfig {

class DocumentRoot;
class LoginCookie;
class LoginPassword;
class PageOutput;
class WebLog;

// The program's name and version as pages and the banner show them.
inline constexpr char kProgramName[] = "Pellam";
inline constexpr char kProgramVersion[] = "v1.4b";

// What every session of a server shares.
struct SessionServices {
    const DocumentRoot* root = nullptr;
    const LoginCookie* cookie = nullptr;
    LoginPassword* password = nullptr;
    platform::LoginThrottle* throttle = nullptr;
    WebLog* log = nullptr;
    RequestLimits limits;
    std::uint32_t cookieTimeout = 0;  // seconds; 0: logins never expire
    bool debug = false;
    TelnetLimits telnet;
};

class Session {
public:
    Session(SessionServices& services, PageOutput& output, std::uint32_t peerAddress, std::uint16_t peerPort);

    // Answers the request that was read with this status.
    void Answer(RequestStatus status, const HttpRequest& request);
    // Answers, in place of a page that could not be made, that it was larger than `limit` bytes.
    void AnswerPageTooLarge(size_t limit);

private:
    // Whether the request may be served: pages other than the index and the
    // login page need a valid login cookie.
    bool ValidateRequest(const std::string& path, const std::string& cookie);

    // Serves a name: a template with the response header, a plain file, or
    // the missing-file answer. `setCookie` absent sends no Set-Cookie line.
    void ServeFile(std::string_view name, const std::optional<std::string>& setCookie);
    void ServeTemplate(const std::string& path, std::string_view name, const std::optional<std::string>& setCookie);
    void ServePlain(const std::string& path, const char* type, std::string_view name);
    void ServeMissing(std::string_view name, int error);
    void ServeError(const char* status, const std::string& text);

    void PostForm(const HttpRequest& request);
    void DoLogin(const std::string& pageName, const std::string& password);
    // The session's interpreter with the page commands, made at its first use.
    TclInterpreter& Interpreter();

    // "address:port" of the client, for traces.
    const char* Peer() const { return m_peer.c_str(); }

    SessionServices& m_services;
    PageOutput& m_output;
    std::uint32_t m_peerAddress;
    std::string m_peer;
    CommandContext m_commands;
    std::optional<TclInterpreter> m_interp;
};

}  // namespace webconfig
