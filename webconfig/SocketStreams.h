// A client connection as the response's output, sent as the socket takes it,
// never waiting for the client. A page is made whole on the server's one
// thread before any of it is sent, so what it writes is held, up to
// kMostHeld bytes; a file is streamed from disk after it, a piece at a time
// as the socket takes the pieces before it, and never held.
//
// Threading: belongs to the server's thread.
#pragma once

#include "platform/Socket.h"
#include "webconfig/PageOutput.h"

#include <cstdint>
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
    // Holds the text; false once the page has gone beyond kMostHeld.
    bool Write(std::string_view text) override;
    void WriteFile(OpenFile file) override { m_file = std::move(file); }

    // Whether the page went beyond kMostHeld.
    [[nodiscard]] bool TooLarge() const { return m_tooLarge; }

    enum class Progress { kSent, kMore, kFailed };
    // Sends what the socket takes now, up to kMostPerSend, without waiting:
    // everything has been sent, more is to be sent once the socket has room,
    // or sending failed (the client closed, or the file could not be read).
    [[nodiscard]] Progress Send();

private:
    platform::SocketHandle m_socket;
    std::string m_held;
    size_t m_heldSent = 0;
    OpenFile m_file;
    std::uint64_t m_fileSent = 0;
    bool m_tooLarge = false;
};

}  // namespace webconfig
