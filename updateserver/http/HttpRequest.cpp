// Reading HTTP requests.
#include "updateserver/http/HttpRequest.h"

#include "platform/HexDigit.h"
#include "platform/Paths.h"

namespace updateserver {

namespace {

// A plain decimal number below limit; nullopt for anything else.
std::optional<size_t> ReadLength(std::string_view text, size_t limit) {
    // Only spaces are trimmed, at both ends; a tab makes the number invalid.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<size_t>(c - '0');
        // Gives up as soon as the value reaches limit: with limit 1000, "999" is read, but "1000"
        // fails at its last digit.
        if (value >= limit)
            return std::nullopt;
    }
    return value;
}

// Percent escapes decoded, and '+' read as a space when asked.
std::string DecodePercent(std::string_view text, bool plusIsSpace) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int high = -1, low = -1;
        // A '%' without two hex digits after it is copied as it stands.
        if (c == '%' && i + 2 < text.size()) {
            high = platform::HexDigitValue(text[i + 1]);
            low = platform::HexDigitValue(text[i + 2]);
        }
        if (high >= 0 && low >= 0) {
            // For example, "%41" gives high 4 and low 1, the byte 0x41.
            result.push_back(static_cast<char>(high << 4 | low));
            i += 2;
        } else {
            result.push_back(plusIsSpace && c == '+' ? ' ' : c);
        }
    }
    return result;
}

}  // namespace

void ReadRequestLine(std::string_view line, const HttpSettings& settings, HttpRequest& request) {
    std::string_view rest;
    // The method is matched ignoring case and must be followed by a '/', which is left out of
    // rawPath. Any other line sets None and leaves rawPath untouched.
    if (platform::StartsWithIgnoringCase(line, "GET /")) {
        request.method = HttpMethod::Get;
        rest = line.substr(5);
    } else if (platform::StartsWithIgnoringCase(line, "POST /")) {
        request.method = HttpMethod::Post;
        rest = line.substr(6);
    } else {
        request.method = HttpMethod::None;
        return;
    }
    // The path ends at the first space, dropping the protocol version, and is cut to pathLimit
    // bytes.
    rest = rest.substr(0, rest.find(' '));
    request.rawPath = std::string(rest.substr(0, settings.pathLimit));
}

void ReadHeaderLine(std::string_view line, const HttpSettings& settings, HttpRequest& request) {
    if (platform::StartsWithIgnoringCase(line, "Cookie: ")) {
        // Each Cookie line overwrites the last, so the final one wins, cut to cookieLimit bytes.
        request.cookie = std::string(line.substr(8, settings.cookieLimit));
        return;
    }
    if (platform::StartsWithIgnoringCase(line, "Content-Length: ") && !request.contentLength)
        request.contentLength = ReadLength(line.substr(16), settings.bodyLimit).value_or(0);
}

std::optional<std::string> DecodeRequestPath(std::string_view rawPath) {
    // Decoding comes before the checks below, so an encoded backslash or control byte is caught as
    // well.
    std::string path = DecodePercent(rawPath, false);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
    }
    // The first dot of each ".." becomes '_', searching again one byte on: "a/../b" becomes
    // "a/_./b", and "..." becomes "__.".
    for (size_t dots = path.find(".."); dots != std::string::npos; dots = path.find("..", dots + 1))
        path[dots] = '_';
    // Only one trailing slash is dropped.
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

FormVariables ParseFormVariables(std::string_view body, size_t limit) {
    FormVariables variables;
    // At most limit - 1 pairs are kept, so limit 3 keeps two, and limit 0 or 1 keeps none. An
    // empty pair, as in "a=1&&b=2", still adds an entry with empty name and value.
    while (!body.empty() && variables.size() + 1 < limit) {
        const size_t end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
        const size_t equals = pair.find('=');
        // A pair without '=' gets an empty value.
        variables.emplace_back(
            DecodePercent(pair.substr(0, equals), true),
            equals == std::string_view::npos ? std::string() : DecodePercent(pair.substr(equals + 1), true));
    }
    return variables;
}

// Escapes both quote kinds as well as &, < and >.
std::string EscapeHtml(std::string_view text) {
    std::string result;
    for (const char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        case '\'':
            result += "&#39;";
            break;
        default:
            result.push_back(c);
        }
    }
    return result;
}

}  // namespace updateserver
