// What one HTTP connection says.
#include "updateserver/http/HttpSession.h"

#include <algorithm>
#include <utility>

#include "updateserver/archive/DebugLog.h"

namespace updateserver {

namespace {

// Appended to a path that names a directory or is empty. With root "pages/", a request for the
// directory "docs" opens "pages/docs/index.htm".
constexpr char kIndexPage[] = "/index.htm";
constexpr char kMethodNotImplemented[] =
    "HTTP/1.0 501 Not implemented\r\nContent-type: text/html\r\n\r\n"
    "<HTML><BODY>Only GET and POST are served.<P></BODY></HTML>";

}  // namespace

HttpSession::HttpSession(uint32_t peerAddress, uint16_t peerPort, const archive::FileArchiveReader& reader,
                         const HttpSettings& settings)
    : m_peerAddress(peerAddress), m_peerPort(peerPort), m_reader(reader), m_settings(settings) {
    ARCHIVE_DEBUG("OnAcceptConnection(cli=0x%X:%d)\n", m_peerAddress, m_peerPort);
}

HttpSession::Progress HttpSession::Take(std::string_view bytes) {
    // Once the request is whole or refused, further bytes are dropped unread.
    if (m_stage == Stage::Answering)
        return Progress::Answering;
    if (m_stage == Stage::Refused)
        return Progress::Refused;
    m_pending.append(bytes);
    return ReadOn();
}

HttpSession::Progress HttpSession::ReadOn() {
    while (m_stage == Stage::RequestLine || m_stage == Stage::HeaderLines) {
        const std::optional<std::string> line = TakeLine();
        if (!line)
            return Progress::Reading;
        m_stage = AfterLine(*line);
    }
    if (m_stage == Stage::Body) {
        // The body stage is reached only for a POST with a nonzero length, which ReadHeaderLine
        // already keeps below the body limit; until that many bytes have come, reading goes on.
        if (m_pending.size() < m_request.contentLength.value_or(0))
            return Progress::Reading;
        ReadBody();
    }
    if (m_stage == Stage::Refused)
        return Progress::Refused;
    PrepareAnswer();
    return Progress::Answering;
}

std::optional<std::string> HttpSession::TakeLine() {
    std::string line;
    // CRs are dropped wherever they stand and do not count toward the limit. With lineLimit 2048,
    // a 3000-character line returns its first 2048 characters, and the other 952 are read as the
    // next line.
    for (size_t used = 0; used < m_pending.size(); ++used) {
        const char c = m_pending[used];
        if (c == '\n') {
            m_pending.erase(0, used + 1);
            return line;
        }
        if (c == '\r')
            continue;
        line.push_back(c);
        if (line.size() == m_settings.lineLimit) {
            m_pending.erase(0, used + 1);
            return line;
        }
    }
    return std::nullopt;
}

HttpSession::Stage HttpSession::AfterLine(const std::string& line) {
    if (m_stage == Stage::RequestLine) {
        ARCHIVE_DEBUG("%d: '%s'\n", 0, line.c_str());
        ReadRequestLine(line, m_settings, m_request);
        return Stage::HeaderLines;
    }
    if (line.empty())
        return AfterHeader();
    // The blank line that ends the header is not counted; with maxHeaderLines 100, the 101st
    // header line refuses the request.
    if (++m_headerLines > m_settings.maxHeaderLines) {
        ARCHIVE_DEBUG("More than %zu header lines: connection closed\n", m_settings.maxHeaderLines);
        return Stage::Refused;
    }
    ARCHIVE_DEBUG("%zu: '%s'\n", m_headerLines, line.c_str());
    ReadHeaderLine(line, m_settings, m_request);
    return Stage::HeaderLines;
}

HttpSession::Stage HttpSession::AfterHeader() {
    const size_t length = m_request.contentLength.value_or(0);
    if (m_request.method != HttpMethod::Post || length == 0)
        return Stage::Answering;
    ARCHIVE_DEBUG("cbContent=%zu\n", length);
    return Stage::Body;
}

void HttpSession::ReadBody() {
    const size_t length = m_request.contentLength.value_or(0);
    // Bytes after the declared length are discarded with the rest of m_pending.
    m_request.body = m_pending.substr(0, length);
    m_pending.clear();
    m_request.form = ParseFormVariables(m_request.body, m_settings.maxFormVariables);
    for (const auto& [name, value] : m_request.form)
        ARCHIVE_DEBUG("'%s'='%s'\n", name.c_str(), value.c_str());
    m_stage = Stage::Answering;
}

void HttpSession::PrepareAnswer() {
    m_stage = Stage::Answering;
    m_pending.clear();
    if (m_request.method == HttpMethod::None) {
        m_page = kMethodNotImplemented;
        return;
    }
    const std::optional<std::string> decoded = DecodeRequestPath(m_request.rawPath);
    // When decoding fails, the raw path is kept only for the log and the 404 page; no entry is
    // looked up for it.
    std::string path = m_settings.documentRoot + decoded.value_or(m_request.rawPath);
    if (decoded) {
        const archive::ArchiveNode* node = m_reader.Find(ArchiveEntryPath(path));
        if (path.empty() || path == "/" || (node && node->IsDirectory()))
            path += kIndexPage;
    }
    ARCHIVE_DEBUG("OnGet(cli=0x%X:%d,file='%s')\n", m_peerAddress, m_peerPort, path.c_str());
    // A path with control characters names no entry.
    m_answer = decoded ? OpenTemplate(m_reader, path, m_request) : nullptr;
    if (m_answer)
        return;
    ARCHIVE_DEBUG("OnFileNotFound(file='%s')\n", path.c_str());
    // The 404 page shows the path without the document root, HTML-escaped, so the root itself is
    // not revealed.
    const std::string shown = path.substr(std::min(path.size(), m_settings.documentRoot.size()));
    m_page = "HTTP/1.0 404 File not found\r\nContent-type: text/html\r\n\r\n<HTML><BODY>File '" + EscapeHtml(shown) +
             "' not found!<P></BODY></HTML>";
}

bool HttpSession::NextAnswerPiece(std::string& out) {
    if (m_stage != Stage::Answering)
        return false;
    // A page of the session's own is given whole in one piece, then the template answer, if any,
    // is drained piece by piece.
    if (!m_page.empty()) {
        out += std::exchange(m_page, {});
        return true;
    }
    return m_answer && m_answer->Next(out);
}

}  // namespace updateserver
