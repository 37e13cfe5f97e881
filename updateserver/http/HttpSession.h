// HttpSession: one HTTP connection: reads its request within the deadline
// and the limits, decodes the path, and answers through the template handler
// or with the 404 page.
//
// Threading: built and run on its connection's thread; the server may shut
// the socket down from another thread to end it early.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "platform/Socket.h"
#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/http/HttpRequest.h"
#include "updateserver/http/HttpSettings.h"

namespace updateserver {

class HttpSession {
public:
    // requestRead, when given, is set once the whole request has arrived.
    HttpSession(platform::SocketHandle connection, const platform::SockAddrIn& peer,
                const archive::FileArchiveReader& reader, const HttpSettings& settings,
                std::atomic<bool>* requestRead = nullptr);

    // Reads the request and answers it; the caller closes the connection.
    void Serve();

private:
    // The next line (CR dropped, cut at the line limit); false when the
    // connection ended or the deadline passed first.
    [[nodiscard]] bool ReadLine(std::string& line);
    // Reads count body bytes; false as ReadLine.
    [[nodiscard]] bool ReadBody(size_t count, std::string& body);
    // Waits for more bytes before the deadline; false when none came.
    [[nodiscard]] bool ReceiveMore();
    [[nodiscard]] bool ReadRequest(HttpRequest& request);
    void Answer(HttpRequest& request);
    // Adds to the answer, sending what was gathered once it is large; false
    // when the client takes nothing more.
    bool Send(std::string_view bytes);
    bool Flush();

    const platform::SocketHandle m_connection;
    const uint32_t m_peerAddress;  // host order
    const uint16_t m_peerPort;
    const archive::FileArchiveReader& m_reader;
    const HttpSettings& m_settings;
    const std::chrono::steady_clock::time_point m_deadline;
    std::atomic<bool>* const m_pRequestRead;
    std::string m_pending;
    std::string m_output;  // the answer not sent yet
};

}  // namespace updateserver
