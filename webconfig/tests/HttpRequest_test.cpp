// The request reader: what it takes from the header, its limits, and requests that arrive in chunks.
#include "webconfig/HttpRequest.h"

#include "ChunkedRequest.h"

#include <gtest/gtest.h>

namespace webconfig {
namespace {

using webconfig_testing::ReadInChunks;

// The path loses its leading slash, and the header name "cookie" matches without regard to case.
// Of two Content-Length headers the first one counts, and bytes after the body are not kept.
TEST(HttpRequest, TakesPathCookieAndBody) {
    const std::string body(9000, 'x');
    const std::string text = "POST /login.htm_ HTTP/1.1\r\nHost: x\r\ncookie: VALUE=abc; a=b\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nContent-Length: 1\r\n\r\n" + body + "ignored";
    // The request is fed one byte at a time, in an odd size that splits lines, and all at once.
    for (const size_t chunk : {size_t{1}, size_t{7}, size_t{100000}}) {
        SCOPED_TRACE(chunk);
        const auto [status, request] = ReadInChunks(text, chunk);
        ASSERT_EQ(RequestStatus::kComplete, status);
        EXPECT_EQ("login.htm_", request.path);
        EXPECT_TRUE(request.post);
        EXPECT_EQ("VALUE=abc; a=b", request.cookie);
        EXPECT_EQ(body, request.body) << "the first length counts";
    }
}

TEST(HttpRequest, ReadsHeadersAsTheyCome) {
    struct Case {
        std::string text;
        RequestStatus status;
        std::string path;
        bool post;
    };
    // maxBody 100 accepts 100 bytes and refuses 101. A line of exactly 8 KiB passes, but one 8 KiB
    // plus "X: " long is too large. 100 lines, counting the request line, pass, and 101 lines do
    // not.
    RequestLimits limits;
    limits.maxBody = 100;
    const std::string longLine(8 * 1024, 'h');
    std::string manyLines = "GET / HTTP/1.0\r\n";
    for (int i = 0; i < 99; ++i)
        manyLines += "X: y\r\n";
    // A bare LF ends a line, and input that ends inside the header still completes. Empty input
    // gives kNothing. A short body, or a negative, hex or empty length, is a bad request. A length
    // too big for any integer counts as too large, not as bad.
    const Case cases[] = {
        {"GET /a/b.html HTTP/1.0\r\n\r\n", RequestStatus::kComplete, "a/b.html", false},
        {"GET / HTTP/1.0\n\n", RequestStatus::kComplete, "", false},
        {"GET /x.html", RequestStatus::kComplete, "x.html", false},  // ends without a blank line
        {"", RequestStatus::kNothing, "", false},
        {"HEAD /x.html HTTP/1.0\r\n\r\n", RequestStatus::kComplete, "", false},
        {"POST /f.html HTTP/1.0\r\nContent-Length: 3\r\n\r\nab", RequestStatus::kBadRequest, "f.html", true},
        {"POST / HTTP/1.0\r\nContent-Length: -1\r\n\r\n", RequestStatus::kBadRequest, "", true},
        {"POST / HTTP/1.0\r\nContent-Length: 0x10\r\n\r\n", RequestStatus::kBadRequest, "", true},
        {"POST / HTTP/1.0\r\nContent-Length: \r\n\r\n", RequestStatus::kBadRequest, "", true},
        {"POST / HTTP/1.0\r\nContent-Length: 101\r\n\r\n", RequestStatus::kBodyTooLarge, "", true},
        {"POST / HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n", RequestStatus::kBodyTooLarge, "", true},
        {"POST / HTTP/1.0\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'b'), RequestStatus::kComplete, "", true},
        {"GET / HTTP/1.0\r\nX: " + longLine + "\r\n\r\n", RequestStatus::kHeaderTooLarge, "", false},
        {"GET / HTTP/1.0\r\n" + longLine.substr(0, 8 * 1024) + "\r\n\r\n", RequestStatus::kComplete, "", false},
        {manyLines + "\r\n", RequestStatus::kComplete, "", false},
        {manyLines + "X: y\r\n\r\n", RequestStatus::kHeaderTooLarge, "", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text.substr(0, 60));
        // Chunks of 5 bytes split names, values and line ends in the middle.
        const auto [status, request] = ReadInChunks(test.text, 5, limits);
        EXPECT_EQ(test.status, status);
        // Only complete requests are compared field by field.
        if (test.status == RequestStatus::kComplete) {
            EXPECT_EQ(test.path, request.path);
            EXPECT_EQ(test.post, request.post);
        }
    }
}

// A request is complete at its last byte, not before: a header at its empty line, a body at the
// length it announced.
TEST(HttpRequest, IsCompleteAtItsLastByte) {
    // Take must return nullopt for every byte before the last, and kComplete only on the last.
    for (const std::string text :
         {"GET /x.html HTTP/1.0\r\nHost: x\r\n\r\n", "POST /f.html HTTP/1.0\r\nContent-Length: 5\r\n\r\na=1&b"}) {
        SCOPED_TRACE(text);
        RequestReader reader({});
        for (const char c : text.substr(0, text.size() - 1))
            ASSERT_EQ(std::nullopt, reader.Take(std::string_view(&c, 1)));
        EXPECT_EQ(RequestStatus::kComplete, reader.Take(text.substr(text.size() - 1)));
    }
}

TEST(HttpRequest, CutsTheCookieTo128Characters) {
    // A 200-character cookie is cut to kMaxCookieText characters, and the request still completes
    // rather than being refused.
    const auto [status, request] = ReadInChunks("GET / HTTP/1.0\r\nCookie: " + std::string(200, 'c') + "\r\n\r\n", 64);
    ASSERT_EQ(RequestStatus::kComplete, status);
    EXPECT_EQ(std::string(kMaxCookieText, 'c'), request.cookie);
}

}  // namespace
}  // namespace webconfig
