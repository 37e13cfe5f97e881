// The request reader.
#include "webconfig/HttpRequest.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace webconfig {
namespace {

constexpr std::string_view kGet = "GET /";
constexpr std::string_view kPost = "POST /";
constexpr std::string_view kCookie = "Cookie: ";
constexpr std::string_view kContentLength = "Content-Length: ";

enum class LineStatus { kLine, kEnd, kTooLong, kFailed };

// Reads lines and bytes from a source through a buffer.
class BufferedReader {
public:
    explicit BufferedReader(ByteSource& source) : m_source(source) {}

    LineStatus ReadLine(size_t maxLength, std::string* line) {
        line->clear();
        bool any = false;
        for (;;) {
            if (m_position == m_filled) {
                const int count = Fill();
                if (count < 0)
                    return LineStatus::kFailed;
                if (count == 0)
                    return any ? LineStatus::kLine : LineStatus::kEnd;
            }
            any = true;
            const char c = m_buffer[m_position++];
            if (c == '\n')
                return LineStatus::kLine;
            if (c == '\r')
                continue;
            if (line->size() >= maxLength)
                return LineStatus::kTooLong;
            *line += c;
        }
    }

    // Reads exactly `count` bytes; false when the source ends or fails first.
    bool ReadBytes(size_t count, std::string* bytes) {
        bytes->clear();
        bytes->reserve(count);
        while (bytes->size() < count) {
            if (m_position == m_filled && Fill() <= 0)
                return false;
            const size_t take = std::min(count - bytes->size(), m_filled - m_position);
            bytes->append(m_buffer + m_position, take);
            m_position += take;
        }
        return true;
    }

private:
    int Fill() {
        const int count = m_source.Read(m_buffer, sizeof m_buffer);
        m_position = 0;
        m_filled = count > 0 ? static_cast<size_t>(count) : 0;
        return count;
    }

    ByteSource& m_source;
    char m_buffer[4096];
    size_t m_position = 0;
    size_t m_filled = 0;
};

std::string PathOf(std::string_view rest) {
    const size_t end = rest.find_first_of(" \t");
    return std::string(rest.substr(0, end));
}

// A decimal without sign or blanks, up to `limit`; nothing when it is not one
// or is larger (then *tooLarge is set).
std::optional<std::uint32_t> ParseLength(std::string_view text, std::uint32_t limit, bool* tooLarge) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit) {
            *tooLarge = true;
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

RequestStatus ReadRequest(ByteSource& source, const RequestLimits& limits, HttpRequest* request) {
    *request = HttpRequest();
    BufferedReader reader(source);
    std::optional<std::uint32_t> length;
    std::string line;
    for (int lines = 0;; ++lines) {
        const LineStatus status = reader.ReadLine(limits.maxLineLength, &line);
        if (status == LineStatus::kFailed)
            return RequestStatus::kFailed;
        if (status == LineStatus::kTooLong)
            return RequestStatus::kHeaderTooLarge;
        if (status == LineStatus::kEnd) {
            if (lines == 0)
                return RequestStatus::kNothing;
            break;
        }
        if (line.empty())
            break;
        if (lines >= limits.maxLines)
            return RequestStatus::kHeaderTooLarge;
        const std::string_view text = line;
        if (text.starts_with(kGet)) {
            request->path = PathOf(text.substr(kGet.size()));
            request->post = false;
        } else if (text.starts_with(kPost)) {
            request->path = PathOf(text.substr(kPost.size()));
            request->post = true;
        } else if (platform::StartsWithIgnoringCase(text, kCookie)) {
            request->cookie = std::string(text.substr(kCookie.size(), kMaxCookieText));
        } else if (!length && platform::StartsWithIgnoringCase(text, kContentLength)) {
            bool tooLarge = false;
            length = ParseLength(text.substr(kContentLength.size()), limits.maxBody, &tooLarge);
            if (!length)
                return tooLarge ? RequestStatus::kBodyTooLarge : RequestStatus::kBadRequest;
        }
    }
    if (length && *length > 0 && !reader.ReadBytes(*length, &request->body))
        return RequestStatus::kBadRequest;
    return RequestStatus::kComplete;
}

}  // namespace webconfig
