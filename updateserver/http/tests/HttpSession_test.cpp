// Tests of one HTTP connection's request reading and answer without a socket:
// a request is read alike whether it comes whole or a byte at a time, a body
// is waited for to its length, and a header over its limit is refused.
#include "updateserver/http/HttpSession.h"

#include <gtest/gtest.h>

#include "updateserver/tests/ServerTestSupport.h"

namespace updateserver {
namespace {

using namespace updateserver_test;
using Progress = HttpSession::Progress;

std::string WholeAnswer(HttpSession& session) {
    std::string answer;
    while (session.NextAnswerPiece(answer)) {
    }
    return answer;
}

class HttpSessionTest : public ::testing::Test {
protected:
    // Gives the session the request in pieces of at most `piece` bytes; the progress after the last.
    Progress TakeInPieces(HttpSession& session, std::string_view request, size_t piece) {
        Progress progress = Progress::Reading;
        for (size_t at = 0; at < request.size() && progress == Progress::Reading; at += piece)
            progress = session.Take(request.substr(at, piece));
        return progress;
    }

    TestArchive m_archive{{{"index.htm", "<html>root [HTTPSrvVersion]</html>"}}};
    HttpSettings m_settings;
};

TEST_F(HttpSessionTest, ARequestIsReadAlikeWholeOrAByteAtATime) {
    const std::string page =
        "HTTP/1.0 200 ok\r\nContent-type: text/html\r\nExpires: Sunday, 26-Aug-01 06:00:00 GMT\r\n\r\n"
        "<html>root 1.0.1</html>";
    struct Case {
        const char* request;
        std::string answer;
    };
    const Case cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", page},
        {"GET /index.htm HTTP/1.0\nHost: x\n\n", page},
        {"POST /index.htm HTTP/1.0\r\nContent-Length: 8\r\n\r\nname=abc", page},
        {"HEAD / HTTP/1.0\r\n\r\n",
         "HTTP/1.0 501 Not implemented\r\nContent-type: text/html\r\n\r\n"
         "<HTML><BODY>Only GET and POST are served.<P></BODY></HTML>"},
        {"GET /none.htm HTTP/1.0\r\n\r\n",
         "HTTP/1.0 404 File not found\r\nContent-type: text/html\r\n\r\n"
         "<HTML><BODY>File 'none.htm' not found!<P></BODY></HTML>"},
    };
    for (const Case& c : cases) {
        for (const size_t piece : {std::string_view(c.request).size(), size_t{1}}) {
            HttpSession session(kLoopback, 1234, m_archive.Reader(), m_settings);
            EXPECT_EQ(TakeInPieces(session, c.request, piece), Progress::Answering) << c.request << piece;
            EXPECT_EQ(WholeAnswer(session), c.answer) << c.request << piece;
        }
    }
}

TEST_F(HttpSessionTest, ABodyIsAwaitedToItsLength) {
    HttpSession session(kLoopback, 1234, m_archive.Reader(), m_settings);
    EXPECT_EQ(session.Take("POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\nname=ab"), Progress::Reading);
    std::string answer;
    EXPECT_FALSE(session.NextAnswerPiece(answer)) << "an answer before the body came";
    EXPECT_EQ(session.Take("cde"), Progress::Answering);
    EXPECT_NE(WholeAnswer(session).find("root 1.0.1"), std::string::npos);
}

TEST_F(HttpSessionTest, AHeaderOverItsLimitIsRefused) {
    HttpSession session(kLoopback, 1234, m_archive.Reader(), m_settings);
    std::string request = "GET / HTTP/1.0\r\n";
    for (size_t i = 0; i <= m_settings.maxHeaderLines; ++i)
        request += "X-Filler: 1\r\n";
    EXPECT_EQ(session.Take(request), Progress::Refused);
    std::string answer;
    EXPECT_FALSE(session.NextAnswerPiece(answer));
    EXPECT_EQ(answer, "");
}

}  // namespace
}  // namespace updateserver
