// The request reader.
#include "webconfig/HttpRequest.h"

#include "platform/Paths.h"

namespace webconfig {
namespace {

constexpr std::string_view kGet = "GET /";
constexpr std::string_view kPost = "POST /";
constexpr std::string_view kCookie = "Cookie: ";
constexpr std::string_view kContentLength = "Content-Length: ";

std::string PathOf(std::string_view rest) {
    // With no blank, the whole rest is the path; "GET /a b HTTP/1.0" gives "a b HTTP/1.0" cut to
    // "a".
    const size_t end = rest.find_first_of(" \t");
    return std::string(rest.substr(0, end));
}

// A decimal without sign or blanks, up to `limit`; nothing when it is not one
// or is larger (then *tooLarge is set).
std::optional<std::uint32_t> ParseLength(std::string_view text, std::uint32_t limit, bool* tooLarge) {
    // Only trailing blanks are trimmed; a leading blank is not a digit and makes the value
    // malformed.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after every digit keeps value far below 64 bits because limit fits in 32: with
        // limit 1048576, "1048577" is stopped at its last digit as too large.
        if (value > limit) {
            *tooLarge = true;
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<RequestStatus> RequestReader::Take(std::string_view bytes) {
    while (!bytes.empty()) {
        // m_inBody can turn on in the middle of these bytes when the empty line is read, and the
        // rest of the same bytes then go to the body.
        if (m_inBody)
            return TakeBody(bytes);
        const char c = bytes.front();
        bytes.remove_prefix(1);
        if (const std::optional<RequestStatus> status = TakeHeaderByte(c))
            return status;
    }
    return std::nullopt;
}

RequestStatus RequestReader::End() {
    // A lone carriage return sets m_lineBegun, so it does not count as nothing sent.
    if (!m_inBody && !m_lineBegun && m_lines == 0)
        return RequestStatus::kNothing;
    // The sender's end ends the line begun, then the header.
    while (!m_inBody) {
        if (const std::optional<RequestStatus> status = TakeHeaderByte('\n'))
            return *status;
    }
    // Reached when the header asked for a body and the sender ended before all of it came.
    return RequestStatus::kBadRequest;  // the body ended early
}

std::optional<RequestStatus> RequestReader::TakeHeaderByte(char c) {
    m_lineBegun = true;
    if (c == '\n')
        return EndLine();
    if (c == '\r')
        return std::nullopt;
    // Carriage returns leave before this check, so they never count toward the line limit.
    if (m_line.size() >= m_limits.maxLineLength)
        return RequestStatus::kHeaderTooLarge;
    m_line += c;
    return std::nullopt;
}

std::optional<RequestStatus> RequestReader::EndLine() {
    m_lineBegun = false;
    // An empty line ends the header even when it is the first line, which completes a request with
    // an empty path.
    if (m_line.empty())
        return EndHeader();
    // With maxLines 100, the 101st non-empty line is refused.
    if (m_lines >= m_limits.maxLines)
        return RequestStatus::kHeaderTooLarge;
    ++m_lines;
    const std::optional<RequestStatus> status = TakeHeaderLine(m_line);
    m_line.clear();
    return status;
}

std::optional<RequestStatus> RequestReader::TakeHeaderLine(std::string_view text) {
    // The method must match in case, while Cookie and Content-Length match in any case; a later
    // request line replaces an earlier path.
    if (text.starts_with(kGet)) {
        m_request.path = PathOf(text.substr(kGet.size()));
        m_request.post = false;
    } else if (text.starts_with(kPost)) {
        m_request.path = PathOf(text.substr(kPost.size()));
        m_request.post = true;
    } else if (platform::StartsWithIgnoringCase(text, kCookie)) {
        m_request.cookie = std::string(text.substr(kCookie.size(), kMaxCookieText));
    } else if (!m_length && platform::StartsWithIgnoringCase(text, kContentLength)) {
        bool tooLarge = false;
        m_length = ParseLength(text.substr(kContentLength.size()), m_limits.maxBody, &tooLarge);
        if (!m_length)
            return tooLarge ? RequestStatus::kBodyTooLarge : RequestStatus::kBadRequest;
    }
    return std::nullopt;
}

std::optional<RequestStatus> RequestReader::EndHeader() {
    // Without a Content-Length, or with 0, the request completes at the end of the header with no
    // body.
    if (!m_length || *m_length == 0)
        return RequestStatus::kComplete;
    m_inBody = true;
    m_request.body.reserve(*m_length);
    return std::nullopt;
}

std::optional<RequestStatus> RequestReader::TakeBody(std::string_view bytes) {
    // TakeBody runs only while the body is short of the length, so wanted is above 0, and bytes
    // past it are dropped.
    const size_t wanted = *m_length - m_request.body.size();
    m_request.body.append(bytes.substr(0, wanted));
    if (m_request.body.size() < *m_length)
        return std::nullopt;
    return RequestStatus::kComplete;
}

}  // namespace webconfig
