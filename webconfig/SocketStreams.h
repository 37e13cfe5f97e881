// A client connection as the response's output: buffered, sent in pieces of
// 4096 bytes, all within one deadline for the whole response, so that a client
// that reads slowly holds the server no longer than that however it lets the
// bytes through.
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
    static constexpr size_t kChunk = 4096;

    // Sends to the socket (a blocking one) until `timeoutMs` from now have passed.
    SocketPageOutput(platform::SocketHandle socket, int timeoutMs);
    bool Write(std::string_view text) override;
    // Sends what is buffered; false once sending has failed or the time ran out.
    bool Flush();

private:
    platform::SocketHandle m_socket;
    std::uint64_t m_deadline;  // platform::SystemMonotonicMs
    std::string m_buffer;
    bool m_failed = false;
};

}  // namespace webconfig
