// Answering one client connection.
#include "webconfig/Session.h"

#include "foundation/OutsideInputLine.h"
#include "platform/Clock.h"
#include "platform/LoginThrottle.h"
#include "platform/Paths.h"
#include "platform/Socket.h"
#include "webconfig/DocumentRoot.h"
#include "webconfig/FormBody.h"
#include "webconfig/LoginCookie.h"
#include "webconfig/LoginPassword.h"
#include "webconfig/PageOutput.h"
#include "webconfig/TclCommands.h"
#include "webconfig/TclInterpreter.h"
#include "webconfig/TemplateTranslator.h"
#include "webconfig/WebLog.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace webconfig {
namespace {

// The page served in place of any template asked for without a valid login cookie; it is sent with
// no Set-Cookie line.
constexpr char kLoginRequiredPage[] = "LoginRequired.html";
// A form posted to a name with this extension, whatever its case, is taken as a login attempt and
// is never served as a file.
constexpr char kLoginExtension[] = "htm_";
// Form bodies of this size or more do not fit the request buffer of a plain
// request; they are traced as they arrive.
constexpr size_t kRequestBufferSize = 8192;

// Reads a whole file; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    // Binary mode keeps line endings untranslated, so the text is the file's bytes as they are.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The bad bit is checked after reading to the end, so an error partway through gives nothing
    // rather than a short text.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

// The size of an open file, or nothing when it cannot be told.
std::optional<std::uint64_t> SizeOf(std::FILE* file) {
    // Seeks to the end and asks the position to learn the size. The rewind comes before the size
    // is checked, so the file is back at its start even when ftell fails with -1.
    if (std::fseek(file, 0, SEEK_END) != 0)
        return std::nullopt;
    const long size = std::ftell(file);
    std::rewind(file);
    if (size < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

// The pages that templates include, from the document root. Included pages
// may be ".htcl" files, which are never served themselves.
class RootFiles final : public TemplateFiles {
public:
    explicit RootFiles(const DocumentRoot& root) : m_root(root) {}

    // A name that does not resolve, cannot be read or reads empty is reported as file-not-found
    // through `error`, so an empty include counts as a missing one.
    std::optional<std::string> Load(std::string_view name, int* error) override {
        const std::optional<std::string> path = m_root.Resolve(name);
        std::optional<std::string> text = path ? ReadWholeFile(*path) : std::nullopt;
        if (!text || text->empty()) {
            *error = static_cast<int>(platform::kErrorFileNotFound);
            return std::nullopt;
        }
        return text;
    }

private:
    const DocumentRoot& m_root;
};

// Text safe to place in HTML.
std::string EscapeHtml(std::string_view text) {
    // Each of the five characters that mean something in markup or in a quoted attribute becomes
    // its entity, and every other byte is copied unchanged: "a<b" becomes "a&lt;b".
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
            break;
        }
    }
    return escaped;
}

// The two pages served without a login, matched without regard to case, so "INDEX.HTML" is public
// too.
bool NamesPublicPage(std::string_view name) {
    return platform::EqualIgnoringCase(name, "index.html") || platform::EqualIgnoringCase(name, "login.html");
}

}  // namespace

// The peer text is built once for every trace. The command context points at this session's
// output, so page commands write into this answer.
Session::Session(SessionServices& services, PageOutput& output, std::uint32_t peerAddress, std::uint16_t peerPort)
    : m_services(services),
      m_output(output),
      m_peerAddress(peerAddress),
      m_peer(platform::DottedAddress(peerAddress) + ":" + std::to_string(peerPort)),
      m_commands{&m_output, m_services.log, m_services.debug, m_services.telnet} {}

TclInterpreter& Session::Interpreter() {
    // Made at first use, with the commands registered once, so an answer that is a file or an
    // error never builds an interpreter.
    if (!m_interp) {
        m_interp.emplace();
        RegisterCommands(m_interp->Get(), &m_commands);
    }
    return *m_interp;
}

void Session::Answer(RequestStatus status, const HttpRequest& request) {
    WebLog& log = *m_services.log;
    // Only kComplete goes on to be served. kNothing writes nothing, and kFailed only traces, so in
    // both cases the output is left untouched. The other statuses trace and send an error page.
    switch (status) {
    case RequestStatus::kComplete:
        break;
    case RequestStatus::kNothing:
        return;
    case RequestStatus::kFailed:
        LOG_FROM_SOURCE(log, m_peerAddress, "%s: The request did not arrive in time or could not be read!", Peer());
        return;
    case RequestStatus::kBadRequest:
        LOG_FROM_SOURCE(log, m_peerAddress, "%s: Bad request!", Peer());
        return ServeError("400 Bad Request", "Bad request!");
    case RequestStatus::kHeaderTooLarge:
        LOG_FROM_SOURCE(log, m_peerAddress, "%s: Request header too large!", Peer());
        return ServeError("400 Bad Request", "Request header too large!");
    case RequestStatus::kBodyTooLarge:
        LOG_FROM_SOURCE(log, m_peerAddress, "%s: Form too large!", Peer());
        return ServeError("413 Request Entity Too Large", "Form too large!");
    }
    // A trace only: the body has already come whole. A body of 8192 bytes traces 8193.
    if (request.body.size() >= kRequestBufferSize)
        LOG_FROM_SOURCE(log, m_peerAddress, "%s: Resizing form buffer to %d...", Peer(),
                        static_cast<int>(request.body.size() + 1));

    // The login check comes before the method, so a POST to a protected template without a valid
    // cookie also gets the login page, and its form is never decoded.
    if (!ValidateRequest(request.path, request.cookie)) {
        LOG_FROM_SOURCE(log, m_peerAddress, "%s: GET  '%s': Login required!", Peer(), request.path.c_str());
        return ServeFile(kLoginRequiredPage, std::nullopt);
    }
    if (!request.post) {
        LOG_FROM_SOURCE(log, m_peerAddress, "%s: GET  '%s'", Peer(), request.path.c_str());
        // The empty string, not nothing, is passed, so a template sent for a GET carries a
        // "Set-Cookie:" line with no value and no attributes.
        return ServeFile(request.path, std::string());
    }
    LOG_FROM_SOURCE(log, m_peerAddress, "%s: POST '%s'", Peer(), request.path.c_str());
    PostForm(request);
}

bool Session::ValidateRequest(const std::string& path, const std::string& cookie) {
    // An empty path or one with no clean name passes here and is left for ServeFile to refuse.
    // Only templates need the cookie, judged by the resolved file's type when the name resolves,
    // or else by the name.
    const std::optional<std::string> name = DocumentRoot::CleanName(path);
    if (path.empty() || !name || NamesPublicPage(*name))
        return true;
    const std::optional<std::string> file = m_services.root->Resolve(*name);
    if (ContentTypeOf(file ? *file : *name).kind != FileKind::kTemplate)
        return true;
    // Any result of the cookie check other than kValid refuses the request.
    return m_services.cookie->Check(cookie, m_peerAddress, platform::WallTime(), m_services.cookieTimeout) ==
           CookieCheck::kValid;
}

void Session::ServeFile(std::string_view name, const std::optional<std::string>& setCookie) {
    // A hidden file is answered with the same 404 as a missing one, and only the trace's error
    // code tells them apart.
    const std::optional<std::string> path = m_services.root->Resolve(name);
    if (!path)
        return ServeMissing(name, static_cast<int>(platform::kErrorFileNotFound));
    const ContentType type = ContentTypeOf(*path);
    switch (type.kind) {
    case FileKind::kHidden:
        return ServeMissing(name, static_cast<int>(platform::kErrorAccessDenied));
    case FileKind::kTemplate:
        return ServeTemplate(*path, name, setCookie);
    case FileKind::kPlain:
        return ServePlain(*path, type.type, name);
    }
}

void Session::ServeTemplate(const std::string& path, std::string_view name,
                            const std::optional<std::string>& setCookie) {
    // The template is read whole before any header is begun, so an unreadable or empty template
    // gets the 404 rather than half a page.
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text || text->empty())
        return ServeMissing(name, static_cast<int>(platform::kErrorFileNotFound));
    std::string header = "HTTP/1.0 200 ok\r\nContent-type: text/html\r\nExpires: Sunday, 26-Aug-01 06:00:00 GMT\r\n";
    // Absent means no line is sent. An empty cookie sends the bare "Set-Cookie:" line. A cookie
    // value is sent with the Path, HttpOnly and SameSite attributes.
    if (setCookie) {
        header += "Set-Cookie: " + *setCookie;
        if (!setCookie->empty())
            header += "; Path=/; HttpOnly; SameSite=Strict";
        header += "\r\n";
    }
    m_output.Begin(header);
    m_output.Write("<!-- " + std::string(kProgramName) + " " + kProgramVersion + " -->\r\n");
    RootFiles files(*m_services.root);
    // The translator's result is ignored: whatever it wrote remains the answer.
    TemplateTranslator translator(files, Interpreter(), m_output, *m_services.log, m_peerAddress);
    (void)translator.Translate(name, *text);
}

void Session::ServePlain(const std::string& path, const char* type, std::string_view name) {
    // A failed open and a size that cannot be told both get the 404 traced as access denied. The
    // file is only handed to the output, which sends it later from its start.
    OpenFile file(std::fopen(path.c_str(), "rb"));
    const std::optional<std::uint64_t> size = file ? SizeOf(file.get()) : std::nullopt;
    if (!size)
        return ServeMissing(name, static_cast<int>(platform::kErrorAccessDenied));
    m_output.Begin(std::string("HTTP/1.0 200 OK\r\nContent-type: ") + type + "\r\n");
    m_output.WriteFile(std::move(file), *size);
}

// The name is copied so that the trace gets a terminated string. It is escaped in the body because
// it comes from the request's path.
void Session::ServeMissing(std::string_view name, int error) {
    const std::string text(name);
    LOG_FROM_SOURCE(*m_services.log, m_peerAddress, "ERROR: File not found '%s'! (%d)", text.c_str(), error);
    m_output.Begin("HTTP/1.0 404 File not found\r\nContent-type: text/html\r\n");
    m_output.Write("File " + EscapeHtml(name) + " not found!\r\n");
}

void Session::ServeError(const char* status, const std::string& text) {
    m_output.Begin(std::string("HTTP/1.0 ") + status + "\r\nContent-type: text/html\r\n");
    m_output.Write(text + "\r\n");
}

void Session::AnswerPageTooLarge(size_t limit) {
    // A new answer with status 500 that names the limit: a limit of 4194304 gives "Page too large:
    // more than 4194304 bytes!".
    ServeError("500 Internal Server Error", "Page too large: more than " + std::to_string(limit) + " bytes!");
}

void Session::PostForm(const HttpRequest& request) {
    std::optional<std::string> password;
    // Every decoded pair is added to the interpreter, which builds it, so the page served next can
    // see the form. When "pass" comes more than once, the last value wins.
    for (const auto& [name, value] : DecodeForm(request.body)) {
        Interpreter().AddFormItem(name, value);
        if (platform::EqualIgnoringCase(name, "pass"))
            password = value;
    }
    const std::string_view extension = ExtensionOf(request.path);
    if (platform::EqualIgnoringCase(extension, kLoginExtension)) {
        // The page name without the extension and its dot: "login.htm_" logs in
        // through "loginOK.html" or "loginFailure.html".
        const std::string pageName = request.path.substr(0, request.path.size() - extension.size() - 1);
        // A login post with no "pass" field writes no answer at all.
        if (password)
            DoLogin(pageName, *password);
        return;
    }
    // Any other POST is served like a GET once its form items are in the interpreter.
    ServeFile(request.path, std::string());
}

void Session::DoLogin(const std::string& pageName, const std::string& password) {
    // The refusal is noted with the monotonic time so that the throttle can hold back this
    // address's later answers. The failure page carries no cookie line.
    if (!m_services.password->IsAuthorized(password, *m_services.log)) {
        m_services.throttle->NoteRefusal(m_peerAddress, platform::MonotonicMs());
        return ServeFile(pageName + "Failure.html", std::nullopt);
    }
    // The wall time is cut to 32 bits for the cookie, which is then set on the OK page with its
    // path attributes.
    const auto now = static_cast<std::uint32_t>(platform::WallTime());
    const std::string cookie = kCookiePrefix + m_services.cookie->Make(m_peerAddress, now);
    ServeFile(pageName + "OK.html", cookie);
}

}  // namespace webconfig
