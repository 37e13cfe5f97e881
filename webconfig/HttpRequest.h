// Reading one HTTP request as its bytes arrive: the request line, the header
// lines the server looks at, and a form body.
//
// What is taken from the header: "GET /" or "POST /" and the path up to the
// first blank; the value of "Cookie: " (at most 128 characters); the first
// "Content-Length: ", which must be a decimal from 0 to the body limit.
// Other lines are skipped. A line ends at a line feed; carriage returns are
// dropped. The header ends at an empty line or when the client stops sending.
//
// The reader is given each connection's bytes as they come, so that one
// thread reads the requests of many connections at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace webconfig {

struct RequestLimits {
    size_t maxLineLength = 8 * 1024;
    int maxLines = 100;
    std::uint32_t maxBody = 1024 * 1024;
};

inline constexpr size_t kMaxCookieText = 128;

struct HttpRequest {
    std::string path;  // after the leading slash, as sent
    bool post = false;
    std::string cookie;  // the Cookie header's value, cut to 128 characters
    std::string body;
};

enum class RequestStatus {
    kComplete,
    kNothing,         // the client sent no line at all
    kBadRequest,      // a malformed Content-Length, or a body that ended early
    kHeaderTooLarge,  // a line or the header too long
    kBodyTooLarge,    // a Content-Length above the limit
    kFailed           // a receive failed or the time ran out
};

// One request, read from the bytes given to it.
class RequestReader {
public:
    explicit RequestReader(const RequestLimits& limits) : m_limits(limits) {}

    // Takes bytes that arrived: the request's status once it is known (complete or refused),
    // nothing while more bytes are needed. Bytes after a complete request are ignored.
    [[nodiscard]] std::optional<RequestStatus> Take(std::string_view bytes);
    // The sender has finished: the request's status. Never kFailed, which is the reader's
    // caller's to tell (a receive failed or the time ran out).
    [[nodiscard]] RequestStatus End();
    // The request as far as it was read; whole once its status is kComplete.
    [[nodiscard]] const HttpRequest& Request() const { return m_request; }

private:
    std::optional<RequestStatus> TakeHeaderByte(char c);
    std::optional<RequestStatus> EndLine();
    std::optional<RequestStatus> TakeHeaderLine(std::string_view text);
    std::optional<RequestStatus> EndHeader();
    std::optional<RequestStatus> TakeBody(std::string_view bytes);

    RequestLimits m_limits;
    HttpRequest m_request;
    std::string m_line;        // the header line being read
    bool m_lineBegun = false;  // a byte of the line came (a carriage return too)
    int m_lines = 0;           // header lines read, the empty one that ends them left out
    std::optional<std::uint32_t> m_length;
    bool m_inBody = false;
};

}  // namespace webconfig
