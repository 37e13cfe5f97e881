// Fuzzes the reading of HTTP requests: the bytes are split into lines as a
// client sends them, read as request and header lines, the path decoded and
// the rest read as a form body. No decoded path may climb out of the root or
// hold a control character, and nothing kept may pass its limit.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzFail.h"
#include "updateserver/http/HttpRequest.h"

namespace {

bool ClimbsOut(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        if (path.substr(start, end == std::string::npos ? std::string::npos : end - start) == "..")
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace updateserver;
    const HttpSettings settings;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    HttpRequest request;
    bool first = true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string line(text.substr(0, std::min(end, settings.lineLimit)));
        std::erase(line, '\r');
        text.remove_prefix(end == std::string_view::npos ? text.size() : std::min(end + 1, settings.lineLimit));
        if (first)
            ReadRequestLine(line, settings, request);
        else
            ReadHeaderLine(line, settings, request);
        first = false;
        if (line.empty())
            break;
    }
    if (request.rawPath.size() > settings.pathLimit)
        FuzzFail("a path longer than its limit was kept");
    if (request.cookie && request.cookie->size() > settings.cookieLimit)
        FuzzFail("a cookie longer than its limit was kept");
    if (request.contentLength && *request.contentLength >= settings.bodyLimit)
        FuzzFail("a body length at or above the limit was taken");
    if (const auto path = DecodeRequestPath(request.rawPath)) {
        if (ClimbsOut(*path) || path->find('\\') != std::string::npos)
            FuzzFail("a decoded path climbs out of the root");
        for (const char c : *path) {
            if (static_cast<unsigned char>(c) < 0x20)
                FuzzFail("a decoded path holds a control character");
        }
    }
    const FormVariables form = ParseFormVariables(text, settings.maxFormVariables);
    if (form.size() >= settings.maxFormVariables)
        FuzzFail("more form variables than the limit");
    const std::string escaped = EscapeHtml(text);
    if (escaped.find_first_of("<>\"'") != std::string::npos)
        FuzzFail("escaped text still holds markup characters");
    return 0;
}
