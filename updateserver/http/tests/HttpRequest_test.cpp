// Tests of reading HTTP requests: request lines, the header lines that
// matter, path decoding that can never climb out of the root, form
// variables, HTML escaping and the content-type table.
#include "updateserver/http/HttpRequest.h"

#include <gtest/gtest.h>

#include "updateserver/http/MimeTable.h"

namespace updateserver {
namespace {

// Each line must yield the expected method and raw path. The leading '/' is dropped and a
// lowercase method is accepted. A 200-character path keeps only its first 128 characters. HEAD, or
// a line without a version, gives HttpMethod::None.
TEST(HttpRequestTest, RequestLines) {
    const HttpSettings settings;
    const struct {
        std::string line;
        HttpMethod method;
        std::string path;
    } cases[] = {
        {"GET /www/index.htm HTTP/1.0", HttpMethod::Get, "www/index.htm"},
        {"get / HTTP/1.1", HttpMethod::Get, ""},
        {"POST /form.htm HTTP/1.1", HttpMethod::Post, "form.htm"},
        {"GET /" + std::string(200, 'a') + " HTTP/1.0", HttpMethod::Get, std::string(128, 'a')},
        {"HEAD / HTTP/1.0", HttpMethod::None, ""},
        {"GET index.htm", HttpMethod::None, ""},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        ReadRequestLine(c.line, settings, request);
        EXPECT_EQ(request.method, c.method) << c.line;
        EXPECT_EQ(request.rawPath, c.path) << c.line;
    }
}

// Lengths from 0 to 2047 are kept. 2048, negatives, text, trailing junk, an empty value and an
// overflowing number still set contentLength, but to 0.
TEST(HttpRequestTest, BodyLengthsOutsideTheRulesCountAsNothing) {
    const HttpSettings settings;
    const std::pair<const char*, size_t> cases[] = {
        {"Content-Length: 10", 10},  {"content-length: 2047", 2047},
        {"Content-Length: 2048", 0}, {"Content-Length: -5", 0},
        {"Content-Length: abc", 0},  {"Content-Length: 12abc", 0},
        {"Content-Length: ", 0},     {"Content-Length: 99999999999999999999999", 0},
    };
    for (const auto& [line, expected] : cases) {
        HttpRequest request;
        ReadHeaderLine(line, settings, request);
        ASSERT_TRUE(request.contentLength) << line;
        EXPECT_EQ(*request.contentLength, expected) << line;
    }
    // Only the first Content-Length counts (5, not 9), a cookie is cut to 80 characters, and an
    // unknown header such as Host changes nothing checked here.
    HttpRequest request;
    ReadHeaderLine("Content-Length: 5", settings, request);
    ReadHeaderLine("Content-Length: 9", settings, request);
    ReadHeaderLine("Cookie: " + std::string(100, 'c'), settings, request);
    ReadHeaderLine("Host: example", settings, request);
    EXPECT_EQ(request.contentLength, 5u);
    EXPECT_EQ(request.cookie, std::string(80, 'c'));
}

// '..' segments, written plain or with %2e, %2E or %5c, become "_.", so no segment climbs a level.
// '\' becomes '/', a trailing '/' is dropped, and malformed escapes stay as written. Paths whose
// decoding yields NUL, CR, LF or tab give nullopt.
TEST(HttpRequestTest, DecodedPathsNeverClimbOutOfTheRoot) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"www/index.htm", "www/index.htm"},
        {"a/../b", "a/_./b"},
        {"../../etc/passwd", "_./_./etc/passwd"},
        {"%2e%2e/%2E%2e/etc/passwd", "_./_./etc/passwd"},
        {".%2e/x", "_./x"},
        {"..%5c..%5cx", "_./_./x"},
        {"a\\b", "a/b"},
        {"dir/", "dir"},
        {"my%20page.htm", "my page.htm"},
        {"%zz%4", "%zz%4"},
        {"a%00b.htm", std::nullopt},
        {"a%0d%0aSet-Cookie:x", std::nullopt},
        {"tab%09.htm", std::nullopt},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(DecodeRequestPath(raw), expected) << raw;
}

TEST(HttpRequestTest, FormVariables) {
    // '+' becomes a space and escapes are decoded in names and values alike. A name without '='
    // gets an empty value, and an escaped '=' or '&' does not split a pair.
    const FormVariables variables = ParseFormVariables("name=Anna+Lee&city=K%C3%B6ln&empty=&flag&a%3Db=1%262", 128);
    const FormVariables expected = {
        {"name", "Anna Lee"}, {"city", "K\xC3\xB6ln"}, {"empty", ""}, {"flag", ""}, {"a=b", "1&2"}};
    EXPECT_EQ(variables, expected);
    // With a bound of 3, four pairs yield 2 variables, and an empty body yields none.
    EXPECT_EQ(ParseFormVariables("a=1&b=2&c=3&d=4", 3).size(), 2u);
    EXPECT_TRUE(ParseFormVariables("", 128).empty());
}

TEST(HttpRequestTest, HtmlEscapingAndContentTypes) {
    // All five of < > & ' " are replaced by entities, '&' included so existing text is not read as
    // an entity.
    EXPECT_EQ(EscapeHtml("<script>alert('x&y')</script>\""),
              "&lt;script&gt;alert(&#39;x&amp;y&#39;)&lt;/script&gt;&quot;");
    // Extensions are matched without case. Unknown ones, including "2/fw" taken after the last '.'
    // of "v1.2/fw", get application/octet-stream with no includes.
    const struct {
        const char* path;
        const char* type;
        bool includes;
    } cases[] = {
        {"index.htm", "text/html", true},
        {"A.HTML", "text/html", true},
        {"r.txt", "text/plain", false},
        {"p.JPG", "image/jpeg", false},
        {"p.jpeg", "image/jpeg", false},
        {"a.gif", "image/gif", false},
        {"logo.png", "image/png", false},
        {"m.pdf", "application/pdf", false},
        {"fw.bin", "application/octet-stream", false},
        {"v1.2/fw", "application/octet-stream", false},
    };
    for (const auto& c : cases) {
        const auto type = LookUpMimeType(c.path);
        ASSERT_TRUE(type) << c.path;
        EXPECT_STREQ(type->contentType, c.type) << c.path;
        EXPECT_EQ(type->hasIncludes, c.includes) << c.path;
    }
    // A path with no '.' at all is the one case that yields no type.
    EXPECT_FALSE(LookUpMimeType("README"));
}

}  // namespace
}  // namespace updateserver
