// A client connection as the response's output, sent as the socket takes it,
// never waiting for the client. A page is made whole on the server's one
// thread before any of it is sent, so what it writes is held, up to
// kMostHeld bytes; a file is streamed from disk after it, a piece at a time
// as the socket takes the pieces before it, and never held. The header says
// the length of the body, so an answer that is cut short (its client let go,
// or its file shortened while it was sent) is never taken for a whole one.
//
// Threading: belongs to the server's thread.
#pragma once

#include "platform/Socket.h"
#include "webconfig/PageOutput.h"

#include <cstdint>
#include <optional>
#include <string>

namespace webconfig {

class SocketPageOutput final : public PageOutput {
public:
    // What a page may write: a page beyond it is not sent at all.
    static constexpr size_t kMostHeld = 4 * 1024 * 1024;
    // What one Send moves at most, so that a client that reads a large file
    // fast holds up no other.
    static constexpr size_t kMostPerSend = 256 * 1024;

    // Sends to the socket, a non-blocking one.
    explicit SocketPageOutput(platform::SocketHandle socket) : m_socket(socket) {}
    void Begin(std::string_view header) override { m_header = header; }
    // Holds the text; false once the page has gone beyond kMostHeld.
    bool Write(std::string_view text) override;
    void WriteFile(OpenFile file, std::uint64_t size) override;

    // Whether the page went beyond kMostHeld.
    [[nodiscard]] bool TooLarge() const { return m_tooLarge; }
    // Drops what was written, before anything is sent, so that another
    // answer can be begun in its place.
    void Discard();

    enum class Progress { kSent, kMore, kFailed };
    // Sends what the socket takes now, up to kMostPerSend, without waiting:
    // everything has been sent, more is to be sent once the socket has room,
    // or sending failed (the client closed, or the file could not be read to
    // its length).
    [[nodiscard]] Progress Send();
    // What the socket has taken so far, header and body.
    [[nodiscard]] std::uint64_t Sent() const { return m_sent; }

private:
    // Sends up to `most` bytes of what comes next (the header, the page, the
    // file): their count, 0 when the file ended before its length, -1 when
    // sending failed, or nothing once everything has been sent.
    std::optional<int> SendNext(size_t most);
    int SendHeld(const std::string& held, size_t& sent, size_t most);

    platform::SocketHandle m_socket;
    std::string m_header;  // ended with the body's length at the first Send
    bool m_headerEnded = false;
    size_t m_headerSent = 0;
    std::string m_held;
    size_t m_heldSent = 0;
    OpenFile m_file;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_fileSent = 0;
    std::uint64_t m_sent = 0;
    bool m_tooLarge = false;
};

}  // namespace webconfig
