// Reading one HTTP request: the request line, the header lines the server
// looks at, and a form body.
//
// What is taken from the header: "GET /" or "POST /" and the path up to the
// first blank; the value of "Cookie: " (at most 128 characters); the first
// "Content-Length: ", which must be a decimal from 0 to the body limit.
// Other lines are skipped. A line ends at a line feed; carriage returns are
// dropped. The header ends at an empty line or when the client stops sending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace webconfig {

// Where the request's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes: the count, 0 when the sender has finished,
    // -1 on failure or when the time for the request is up.
    virtual int Read(char* buffer, size_t size) = 0;
};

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

[[nodiscard]] RequestStatus ReadRequest(ByteSource& source, const RequestLimits& limits, HttpRequest* request);

}  // namespace webconfig
