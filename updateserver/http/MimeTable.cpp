// The content-type table.
#include "updateserver/http/MimeTable.h"

#include <array>

#include "platform/Paths.h"

namespace updateserver {

namespace {

// Searched in order by LookUpMimeType; only the two HTML extensions carry includes, so only their
// pages are expanded and sent with an Expires header.
constexpr std::array kTypes = {
    MimeType{"htm", "text/html", true},    MimeType{"html", "text/html", true},
    MimeType{"txt", "text/plain", false},  MimeType{"jpg", "image/jpeg", false},
    MimeType{"jpeg", "image/jpeg", false}, MimeType{"gif", "image/gif", false},
    MimeType{"png", "image/png", false},   MimeType{"pdf", "application/pdf", false},
};
// Returned for any extension not in kTypes; its empty extension is never compared.
constexpr MimeType kOther{"", "application/octet-stream", false};

}  // namespace

std::optional<MimeType> LookUpMimeType(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    // The extension is everything after the last '.', even across a '/'. "v1.2/fw" gives "2/fw",
    // which matches no entry and so falls to kOther.
    const std::string_view extension = path.substr(dot + 1);
    for (const MimeType& type : kTypes) {
        if (platform::EqualIgnoringCase(type.extension, extension))
            return type;
    }
    return kOther;
}

}  // namespace updateserver
