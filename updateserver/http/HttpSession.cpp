// One HTTP connection.
#include "updateserver/http/HttpSession.h"

#include <utility>

#include "updateserver/archive/DebugLog.h"
#include "updateserver/http/TemplateHandler.h"

namespace updateserver {

namespace {

constexpr char kIndexPage[] = "/index.htm";
// The answer is gathered up to this size before it is sent, so that a page
// goes out in few writes however it was put together.
constexpr size_t kOutputBuffer = 16 * 1024;
constexpr char kMethodNotImplemented[] =
    "HTTP/1.0 501 Not implemented\r\nContent-type: text/html\r\n\r\n"
    "<HTML><BODY>Only GET and POST are served.<P></BODY></HTML>";

}  // namespace

HttpSession::HttpSession(platform::SocketHandle connection, const platform::SockAddrIn& peer,
                         const archive::FileArchiveReader& reader, const HttpSettings& settings,
                         std::atomic<bool>* requestRead)
    : m_connection(connection),
      m_peerAddress(platform::NetToHost32(peer.address)),
      m_peerPort(platform::NetToHost16(peer.port)),
      m_reader(reader),
      m_settings(settings),
      m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.readTimeoutMs)),
      m_pRequestRead(requestRead) {}

void HttpSession::Serve() {
    ARCHIVE_DEBUG("OnAcceptConnection(cli=0x%X:%d)\n", m_peerAddress, m_peerPort);
    (void)platform::SetSendTimeout(m_connection, m_settings.writeTimeoutMs);
    HttpRequest request;
    if (!ReadRequest(request))
        return;
    if (m_pRequestRead)
        *m_pRequestRead = true;
    if (request.method == HttpMethod::None)
        Send(kMethodNotImplemented);
    else
        Answer(request);
    Flush();
}

bool HttpSession::ReceiveMore() {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    // A request that has already arrived is taken without a wait.
    if (platform::BytesAvailable(m_connection) <= 0 &&
        platform::WaitReadable(m_connection, static_cast<int>(left.count())) != 1)
        return false;
    char buffer[4096];
    const int count = platform::ReceiveBytes(m_connection, buffer, sizeof buffer);
    if (count <= 0)
        return false;
    m_pending.append(buffer, static_cast<size_t>(count));
    return true;
}

bool HttpSession::ReadLine(std::string& line) {
    line.clear();
    size_t used = 0;
    for (;;) {
        for (; used < m_pending.size(); ++used) {
            const char c = m_pending[used];
            if (c == '\n') {
                m_pending.erase(0, used + 1);
                return true;
            }
            if (c == '\r')
                continue;
            line.push_back(c);
            if (line.size() == m_settings.lineLimit) {
                m_pending.erase(0, used + 1);
                return true;
            }
        }
        if (!ReceiveMore())
            return false;
    }
}

bool HttpSession::ReadBody(size_t count, std::string& body) {
    while (m_pending.size() < count) {
        if (!ReceiveMore())
            return false;
    }
    body = m_pending.substr(0, count);
    m_pending.erase(0, count);
    return true;
}

bool HttpSession::ReadRequest(HttpRequest& request) {
    std::string line;
    if (!ReadLine(line))
        return false;
    ARCHIVE_DEBUG("%d: '%s'\n", 0, line.c_str());
    ReadRequestLine(line, m_settings, request);
    for (size_t number = 1;; ++number) {
        if (!ReadLine(line))
            return false;
        if (line.empty())
            break;
        if (number > m_settings.maxHeaderLines) {
            ARCHIVE_DEBUG("More than %zu header lines: connection closed\n", m_settings.maxHeaderLines);
            return false;
        }
        ARCHIVE_DEBUG("%zu: '%s'\n", number, line.c_str());
        ReadHeaderLine(line, m_settings, request);
    }
    const size_t length = request.contentLength.value_or(0);
    if (request.method != HttpMethod::Post || length == 0)
        return true;
    ARCHIVE_DEBUG("cbContent=%zu\n", length);
    if (!ReadBody(length, request.body))
        return false;
    request.form = ParseFormVariables(request.body, m_settings.maxFormVariables);
    for (const auto& [name, value] : request.form)
        ARCHIVE_DEBUG("'%s'='%s'\n", name.c_str(), value.c_str());
    return true;
}

void HttpSession::Answer(HttpRequest& request) {
    const std::optional<std::string> decoded = DecodeRequestPath(request.rawPath);
    std::string path = m_settings.documentRoot + decoded.value_or(request.rawPath);
    if (decoded) {
        const archive::ArchiveNode* node = m_reader.Find(ArchiveEntryPath(path));
        if (path.empty() || path == "/" || (node && node->IsDirectory()))
            path += kIndexPage;
    }
    ARCHIVE_DEBUG("OnGet(cli=0x%X:%d,file='%s')\n", m_peerAddress, m_peerPort, path.c_str());
    // A path with control characters names no entry.
    const TemplateResult result = decoded ? ServeTemplate(m_reader, path, request,
                                                          [this](std::string_view bytes) { return Send(bytes); })
                                          : TemplateResult::NotFound;
    if (result != TemplateResult::NotFound)
        return;
    ARCHIVE_DEBUG("OnFileNotFound(file='%s')\n", path.c_str());
    const std::string shown = path.substr(std::min(path.size(), m_settings.documentRoot.size()));
    Send("HTTP/1.0 404 File not found\r\nContent-type: text/html\r\n\r\n<HTML><BODY>File '" + EscapeHtml(shown) +
         "' not found!<P></BODY></HTML>");
}

bool HttpSession::Send(std::string_view bytes) {
    m_output.append(bytes);
    return m_output.size() < kOutputBuffer || Flush();
}

bool HttpSession::Flush() {
    const std::string output = std::exchange(m_output, {});
    return output.empty() || platform::SendAllBytes(m_connection, output.data(), output.size()) >= 0;
}

}  // namespace updateserver
