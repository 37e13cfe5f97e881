// One session on memory streams: a login post without a password, and the password among its fields.
#include "webconfig/Session.h"

#include "ChunkedRequest.h"
#include "platform/LoginThrottle.h"
#include "testing/TempRoot.h"
#include "webconfig/DocumentRoot.h"
#include "webconfig/LoginCookie.h"
#include "webconfig/LoginPassword.h"
#include "webconfig/PageOutput.h"
#include "webconfig/WebLog.h"

#include <gtest/gtest.h>

namespace webconfig {
namespace {

using webconfig_testing::ReadInChunks;

class SessionTest : public ::testing::Test {
protected:
    SessionTest() {
        m_log.SetConsole(nullptr);
        // The services hold only pointers to the fixture's own members, so each Session made in
        // Answer must not outlive the fixture.
        m_services.root = &m_root;
        m_services.cookie = &m_cookie;
        m_services.password = &m_password;
        m_services.throttle = &m_throttle;
        m_services.log = &m_log;
    }

    // Hands ReadInChunks the request with its own size as the second argument, then answers it
    // once from `address` and port 40000, returning all that the session wrote to its memory
    // output.
    std::string Answer(const std::string& request, std::uint32_t address) {
        const auto [status, read] = ReadInChunks(request, request.size());
        StringPageOutput output;
        Session session(m_services, output, address, 40000);
        session.Answer(status, read);
        return output.Text();
    }

    testing_support::TempRoot m_temp;
    DocumentRoot m_root{TOVRA_SOURCE_DIR "/webconfig/Root"};
    LoginCookie m_cookie;
    LoginPassword m_password;
    platform::LoginThrottle m_throttle;
    WebLog m_log;
    SessionServices m_services;
};

// Both Content-Length values match their bodies exactly: "x=abc" is 5 bytes and
// "pass=a&PASS=Mureb" is 17. The first body has no pass field, so nothing is written; the second
// must set a cookie.
TEST_F(SessionTest, ALoginWithoutAPasswordServesNothing) {
    EXPECT_EQ("", Answer("POST /login.htm_ HTTP/1.0\r\nContent-Length: 5\r\n\r\nx=abc", 0x7f000001));
    EXPECT_NE(std::string::npos,
              Answer("POST /login.htm_ HTTP/1.0\r\nContent-Length: 17\r\n\r\npass=a&PASS=Mureb", 0x7f000001)
                  .find("Set-Cookie: VALUE="))
        << "the last field named pass, in any case, is the password";
}

}  // namespace
}  // namespace webconfig
