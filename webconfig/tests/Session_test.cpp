// One session on memory streams: an address that keeps guessing passwords has its answers held back.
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

#include <vector>

namespace webconfig {
namespace {

using webconfig_testing::ReadInChunks;

class SessionTest : public ::testing::Test {
protected:
    SessionTest() {
        m_log.SetConsole(nullptr);
        m_services.root = &m_root;
        m_services.cookie = &m_cookie;
        m_services.password = &m_password;
        m_services.throttle = &m_throttle;
        m_services.log = &m_log;
        m_services.pause = [this](std::uint32_t milliseconds) { m_pauses.push_back(milliseconds); };
    }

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
    std::vector<std::uint32_t> m_pauses;
};

TEST_F(SessionTest, AnAddressThatKeepsGuessingIsAnsweredLater) {
    const std::string guess = "POST /login.htm_ HTTP/1.0\r\nContent-Length: 10\r\n\r\npass=guess";
    constexpr std::uint32_t kGuesser = 0x0a000005;
    for (int i = 0; i < 11; ++i)
        EXPECT_NE(std::string::npos, Answer(guess, kGuesser).find("Wrong password."));
    EXPECT_TRUE(m_pauses.empty()) << "the eleventh refusal is counted after its answer";

    EXPECT_NE(std::string::npos, Answer("GET / HTTP/1.0\r\n\r\n", kGuesser).find("Hub overview"));
    EXPECT_EQ(std::vector<std::uint32_t>{platform::LoginThrottle::kDelayMs}, m_pauses);
    EXPECT_NE(std::string::npos, Answer("GET / HTTP/1.0\r\n\r\n", 0x0a000006).find("Hub overview"));
    EXPECT_EQ(1u, m_pauses.size()) << "another address is answered at once";
}

TEST_F(SessionTest, ALoginWithoutAPasswordServesNothing) {
    EXPECT_EQ("", Answer("POST /login.htm_ HTTP/1.0\r\nContent-Length: 5\r\n\r\nx=abc", 0x7f000001));
    EXPECT_NE(std::string::npos,
              Answer("POST /login.htm_ HTTP/1.0\r\nContent-Length: 17\r\n\r\npass=a&PASS=Mureb", 0x7f000001)
                  .find("Set-Cookie: VALUE="))
        << "the last field named pass, in any case, is the password";
}

}  // namespace
}  // namespace webconfig
