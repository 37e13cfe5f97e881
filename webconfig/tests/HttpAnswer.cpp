// Reading the header of an HTTP answer.
#include "HttpAnswer.h"

#include <charconv>

namespace webconfig_testing {

// The header ends at the first blank line, and size counts its four bytes. Content-Length is
// sought only within the header, after a CRLF, and spelled exactly as shown. For "HTTP/1.0 200
// OK\r\nContent-Length: 5\r\n\r\n", size is 38 and bodyLength is 5. A value that is not digits
// followed by CRLF leaves bodyLength unset.
std::optional<AnswerHeader> HeaderOf(std::string_view answer) {
    const size_t end = answer.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    AnswerHeader header{end + 4, std::nullopt};
    constexpr std::string_view kLength = "\r\nContent-Length: ";
    const size_t at = answer.substr(0, end + 2).find(kLength);
    if (at == std::string_view::npos)
        return header;
    std::uint64_t length = 0;
    const char* digits = answer.data() + at + kLength.size();
    const auto [last, error] = std::from_chars(digits, answer.data() + end + 2, length);
    if (error == std::errc() && last != digits && std::string_view(last, 2) == "\r\n")
        header.bodyLength = length;
    return header;
}

// Returns false when no length is stated, and also when more bytes came than the stated length.
bool IsWhole(std::string_view answer) {
    const std::optional<AnswerHeader> header = HeaderOf(answer);
    return header && header->bodyLength && answer.size() - header->size == *header->bodyLength;
}

}  // namespace webconfig_testing
