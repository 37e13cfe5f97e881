// HttpSession: what one HTTP connection says, without its socket: it takes
// the bytes of the request as they come, within the limits on lines, header
// and body, decodes the path, and gives the answer (the template handler's,
// or the 404 or 501 page) piece by piece.
//
// Threading: used by its connection's owner, one thread at a time; the
// archive reader and the settings must outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/http/HttpRequest.h"
#include "updateserver/http/HttpSettings.h"
#include "updateserver/http/TemplateHandler.h"

namespace updateserver {

class HttpSession {
public:
    enum class Progress {
        Reading,    // the request has not come whole yet
        Answering,  // the answer is ready to be taken
        Refused,    // the request broke a limit: the connection is closed unanswered
    };

    // The peer's address and port in host order, for the log.
    HttpSession(uint32_t peerAddress, uint16_t peerPort, const archive::FileArchiveReader& reader,
                const HttpSettings& settings);

    // Takes bytes that came from the client while the request is read.
    [[nodiscard]] Progress Take(std::string_view bytes);
    // Appends the next piece of the answer to out; false once it was given whole.
    [[nodiscard]] bool NextAnswerPiece(std::string& out);

private:
    enum class Stage { RequestLine, HeaderLines, Body, Answering, Refused };

    // Reads on in what has come; the progress after it.
    Progress ReadOn();
    // The next whole line of what has come (CR dropped, cut at the line
    // limit); nullopt until its end has come.
    std::optional<std::string> TakeLine();
    // The stage after a request or header line.
    Stage AfterLine(const std::string& line);
    // The stage once the header has ended.
    Stage AfterHeader();
    void ReadBody();
    void PrepareAnswer();

    const uint32_t m_peerAddress;
    const uint16_t m_peerPort;
    const archive::FileArchiveReader& m_reader;
    const HttpSettings& m_settings;
    Stage m_stage = Stage::RequestLine;
    size_t m_headerLines = 0;
    HttpRequest m_request;
    std::string m_pending;  // what came and was not read yet
    std::string m_page;     // an answer of our own (404, 501) not given yet
    std::unique_ptr<TemplateAnswer> m_answer;
};

}  // namespace updateserver
