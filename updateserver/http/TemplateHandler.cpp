// The template handler.
#include "updateserver/http/TemplateHandler.h"

#include <algorithm>
#include <utility>

#include "updateserver/archive/DebugLog.h"
#include "updateserver/http/IncludeExpander.h"
#include "updateserver/http/MimeTable.h"

namespace updateserver {

namespace {

// Pages with includes must never be kept by a cache.
constexpr char kExpired[] = "Sunday, 26-Aug-01 06:00:00 GMT";
// Content without includes is read and sent in pieces of this size.
constexpr size_t kCopyPiece = 16 * 1024;

// Gives null both when the entry is missing and when it is a file the reader does not judge sound,
// so a damaged entry is answered like a missing one and none of its bytes is sent. A directory
// node skips the soundness check and goes straight to OpenEntry.
std::unique_ptr<archive::ArchiveEntryStream> OpenPage(const archive::FileArchiveReader& reader,
                                                      const std::string& path) {
    const std::string entryPath = ArchiveEntryPath(path);
    ARCHIVE_DEBUG("Open('%s')\n", path.c_str());
    ARCHIVE_DEBUG("Open: Cnv('%s')\n", entryPath.c_str());
    const archive::ArchiveNode* node = reader.Find(entryPath);
    if (node && !node->IsDirectory() && !reader.IsSound(*node)) {
        ARCHIVE_DEBUG("Open: OpenFile(%s) DAMAGED, not sent\n", entryPath.c_str());
        return nullptr;
    }
    auto stream = node ? reader.OpenEntry(*node) : nullptr;
    ARCHIVE_DEBUG("Open: OpenFile(%s) %s\n", entryPath.c_str(), stream ? "OK" : "FAILED");
    return stream;
}

// Builds the status line and the content type. It then adds a Set-Cookie echoing the request's
// cookie when one came, and the fixed kExpired date for types with includes. It ends with the
// blank line that separates header from body.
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

// Only separators change, with no case folding or '..' handling: "www/index.htm" becomes
// "www\index.htm".
std::string ArchiveEntryPath(std::string_view path) {
    std::string entryPath(path);
    std::replace(entryPath.begin(), entryPath.end(), '/', '\\');
    return entryPath;
}

TemplateAnswer::TemplateAnswer(std::string header, std::unique_ptr<archive::ArchiveEntryStream> content, bool bIncludes)
    : m_header(std::move(header)), m_content(std::move(content)), m_bIncludes(bIncludes) {}

// The first call gives only the header. After that, a page with includes is read and expanded
// whole in a single call, while other content is appended at most kCopyPiece bytes per call until
// a read returns 0.
bool TemplateAnswer::Next(std::string& out) {
    if (!m_header.empty()) {
        out += std::exchange(m_header, {});
        return true;
    }
    if (!m_content)
        return false;
    // The lambda reads through m_content, so it is used only before m_content is reset below.
    const PageSource source = [this](char* buffer, size_t length) { return m_content->Read(buffer, length); };
    if (m_bIncludes) {
        out += ExpandIncludes(source, ServerInclude);
        // Releasing the stream makes the next call return false, so the expanded page is given
        // once.
        m_content.reset();
        return true;
    }
    char piece[kCopyPiece];
    const size_t count = source(piece, sizeof piece);
    // A read of 0 bytes ends the answer: the stream is released and nothing is appended.
    if (count == 0) {
        m_content.reset();
        return false;
    }
    out.append(piece, count);
    return true;
}

std::unique_ptr<TemplateAnswer> OpenTemplate(const archive::FileArchiveReader& reader, const std::string& path,
                                             const HttpRequest& request) {
    ARCHIVE_DEBUG("templ::OnRequest(%s)\n", path.c_str());
    if (!request.form.empty()) {
        ARCHIVE_DEBUG("  VariableCount=%zu\n", request.form.size());
        for (const auto& [name, value] : request.form)
            ARCHIVE_DEBUG("    '%s'='%s'\n", name.c_str(), value.c_str());
    }
    // Checked before the archive is touched, so a path without a '.' gets null without opening
    // anything.
    const auto type = LookUpMimeType(path);
    if (!type) {
        ARCHIVE_DEBUG("templ::OnRequest: Unable to get mime type for '%s'\n", path.c_str());
        return nullptr;
    }
    auto page = OpenPage(reader, path);
    if (!page) {
        ARCHIVE_DEBUG("templ::OnRequest: Unable to open file '%s'\n", path.c_str());
        return nullptr;
    }
    ARCHIVE_DEBUG("templ::OnRequest: '%s' '%s' %s\n", path.c_str(), type->contentType,
                  type->hasIncludes ? "+INCLUDES" : "+NO_INCLUDES");
    // The type's hasIncludes decides both the Expires header and whether Next expands the page.
    return std::make_unique<TemplateAnswer>(Header(*type, request), std::move(page), type->hasIncludes);
}

}  // namespace updateserver
