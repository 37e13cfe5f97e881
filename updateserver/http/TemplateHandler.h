// The template handler: answers a request with the archive entry its path
// names, with the content type of its extension, and pages that carry
// includes expanded on the way.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/http/HttpRequest.h"

namespace updateserver {

// The archive entry path ('\' separators) of a request path ('/' separators).
std::string ArchiveEntryPath(std::string_view path);

// The answer to one request, given piece by piece so that a large file is
// never held whole: its header, then a page with includes whole and
// expanded, or other content in pieces of a few kilobytes as it is read.
//
// Threading: used by one thread at a time; the reader must outlive it.
class TemplateAnswer {
public:
    TemplateAnswer(std::string header, std::unique_ptr<archive::ArchiveEntryStream> content, bool bIncludes);

    // Appends the next piece of the answer to out; false once it was given whole.
    [[nodiscard]] bool Next(std::string& out);

private:
    std::string m_header;                                    // until it was given
    std::unique_ptr<archive::ArchiveEntryStream> m_content;  // null once it was given whole
    const bool m_bIncludes;
};

// The answer to the request for path ('/' separators, from the archive's
// root); null when the path has no content type or names no file.
std::unique_ptr<TemplateAnswer> OpenTemplate(const archive::FileArchiveReader& reader, const std::string& path,
                                             const HttpRequest& request);

}  // namespace updateserver
