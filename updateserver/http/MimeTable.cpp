// The content-type table.
#include "updateserver/http/MimeTable.h"

#include <array>

#include "platform/Paths.h"

namespace updateserver {

namespace {

constexpr std::array kTypes = {
    MimeType{"htm", "text/html", true, true},     MimeType{"html", "text/html", true, true},
    MimeType{"txt", "text/plain", true, false},   MimeType{"jpg", "image/jpeg", false, false},
    MimeType{"jpeg", "image/jpeg", false, false}, MimeType{"gif", "image/gif", false, false},
    MimeType{"png", "image/png", false, false},   MimeType{"pdf", "application/pdf", false, false},
};
constexpr MimeType kOther{"", "application/octet-stream", false, false};

}  // namespace

std::optional<MimeType> LookUpMimeType(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view extension = path.substr(dot + 1);
    for (const MimeType& type : kTypes) {
        if (platform::EqualIgnoringCase(type.extension, extension))
            return type;
    }
    return kOther;
}

}  // namespace updateserver
