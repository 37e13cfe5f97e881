// The template handler: answers a request with the archive entry its path
// names, with the content type of its extension, and pages that carry
// includes expanded on the way.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/http/HttpRequest.h"

namespace updateserver {

// Sends response bytes; false when the client takes no more.
using ResponseSink = std::function<bool(std::string_view bytes)>;

enum class TemplateResult { Sent, NotFound, ClientGone };

// The archive entry path ('\' separators) of a request path ('/' separators).
std::string ArchiveEntryPath(std::string_view path);

// Answers the request for path ('/' separators, from the archive's root):
// NotFound, having sent nothing, when the path has no content type or names
// no file.
TemplateResult ServeTemplate(const archive::FileArchiveReader& reader, const std::string& path,
                             const HttpRequest& request, const ResponseSink& send);

}  // namespace updateserver
