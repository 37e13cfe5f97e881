// The content types the template HTTP server knows, by file extension, and
// whether a type's pages carry server-side includes.
#pragma once

#include <optional>
#include <string_view>

namespace updateserver {

struct MimeType {
    const char* extension;  // without the dot
    const char* contentType;
    bool hasIncludes;
};

// The type of a path by the text after its last '.', compared without case;
// "application/octet-stream" for an unknown extension, nullopt for a path
// without a '.'.
std::optional<MimeType> LookUpMimeType(std::string_view path);

}  // namespace updateserver
