// The template handler.
#include "updateserver/http/TemplateHandler.h"

#include <algorithm>

#include "updateserver/archive/DebugLog.h"
#include "updateserver/http/IncludeExpander.h"
#include "updateserver/http/MimeTable.h"

namespace updateserver {

namespace {

// Pages with includes must never be kept by a cache.
constexpr char kExpired[] = "Sunday, 26-Aug-01 06:00:00 GMT";
constexpr size_t kCopyPiece = 256;

std::unique_ptr<archive::ArchiveEntryStream> OpenPage(const archive::FileArchiveReader& reader,
                                                      const std::string& path) {
    const std::string entryPath = ArchiveEntryPath(path);
    ARCHIVE_DEBUG("Open('%s')\n", path.c_str());
    ARCHIVE_DEBUG("Open: Cnv('%s')\n", entryPath.c_str());
    const archive::ArchiveNode* node = reader.Find(entryPath);
    auto stream = node ? reader.OpenEntry(*node) : nullptr;
    ARCHIVE_DEBUG("Open: OpenFile(%s) %s\n", entryPath.c_str(), stream ? "OK" : "FAILED");
    return stream;
}

std::string Header(const MimeType& type, const HttpRequest& request) {
    std::string header = "HTTP/1.0 200 ok\r\nContent-type: ";
    header += type.contentType;
    header += "\r\n";
    if (request.cookie) {
        ARCHIVE_DEBUG("SendHeader: Cookie '%s'\n", request.cookie->c_str());
        header += "Set-Cookie: " + *request.cookie + ";\r\n";
    }
    if (type.hasIncludes)
        header += std::string("Expires: ") + kExpired + "\r\n";
    return header + "\r\n";
}

}  // namespace

std::string ArchiveEntryPath(std::string_view path) {
    std::string entryPath(path);
    std::replace(entryPath.begin(), entryPath.end(), '/', '\\');
    return entryPath;
}

TemplateResult ServeTemplate(const archive::FileArchiveReader& reader, const std::string& path,
                             const HttpRequest& request, const ResponseSink& send) {
    ARCHIVE_DEBUG("templ::OnRequest(%s)\n", path.c_str());
    if (!request.form.empty()) {
        ARCHIVE_DEBUG("  VariableCount=%zu\n", request.form.size());
        for (const auto& [name, value] : request.form)
            ARCHIVE_DEBUG("    '%s'='%s'\n", name.c_str(), value.c_str());
    }
    const auto type = LookUpMimeType(path);
    if (!type) {
        ARCHIVE_DEBUG("templ::OnRequest: Unable to get mime type for '%s'\n", path.c_str());
        return TemplateResult::NotFound;
    }
    auto page = OpenPage(reader, path);
    if (!page) {
        ARCHIVE_DEBUG("templ::OnRequest: Unable to open file '%s'\n", path.c_str());
        return TemplateResult::NotFound;
    }
    if (!send(Header(*type, request)))
        return TemplateResult::ClientGone;
    const PageSource source = [&page](char* buffer, size_t length) { return page->Read(buffer, length); };
    if (type->hasIncludes) {
        ARCHIVE_DEBUG("templ::OnRequest: '%s' '%s' +INCLUDES\n", path.c_str(), type->contentType);
        return ExpandIncludes(source, send, ServerInclude) ? TemplateResult::Sent : TemplateResult::ClientGone;
    }
    ARCHIVE_DEBUG("templ::OnRequest: '%s' '%s' +NO_INCLUDES\n", path.c_str(), type->contentType);
    char piece[kCopyPiece];
    for (size_t count; (count = source(piece, sizeof piece)) > 0;) {
        if (!send({piece, count}))
            return TemplateResult::ClientGone;
    }
    return TemplateResult::Sent;
}

}  // namespace updateserver
