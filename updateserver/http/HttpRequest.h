// Reading an HTTP request: the request line, the header lines the server
// cares about, the path's decoding, and the form variables of a POST body.
// Every function takes text from outside and bounds what it keeps.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updateserver/http/HttpSettings.h"

namespace updateserver {

enum class HttpMethod { None, Get, Post };

using FormVariables = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    HttpMethod method = HttpMethod::None;
    std::string rawPath;  // as it came, without the leading '/', at most the path limit
    std::optional<std::string> cookie;
    std::optional<size_t> contentLength;  // from the first Content-Length line
    std::string body;
    FormVariables form;
};

// Reads the first line of a request: "GET /" or "POST /" (without regard to
// case) and the path after it up to the first space, cut to the path limit.
// Any other line leaves the method None.
void ReadRequestLine(std::string_view line, const HttpSettings& settings, HttpRequest& request);

// Reads one header line: the cookie (cut to the cookie limit) and the first
// body length. A length that is negative, not a decimal number, or at or
// above the body limit counts as 0.
void ReadHeaderLine(std::string_view line, const HttpSettings& settings, HttpRequest& request);

// The decoded form of a request path: '\' becomes '/', percent escapes are
// decoded, then in every ".." the first '.' becomes '_' (so that no path
// climbs above the root, however it was written), and a '/' at the end is
// dropped. nullopt when the decoded path holds NUL or another control
// character.
std::optional<std::string> DecodeRequestPath(std::string_view rawPath);

// The name=value pairs of a form body: pairs split at '&', name and value at
// the first '=', '+' read as a space and percent escapes decoded; at most
// limit - 1 pairs.
FormVariables ParseFormVariables(std::string_view body, size_t limit);

// Text with &, <, >, " and ' written as HTML entities.
std::string EscapeHtml(std::string_view text);

}  // namespace updateserver
