// A client connection as the request's byte source (with a deadline for the
// whole request) and as the response's output (buffered, sent in pieces of
// 4096 bytes).
//
// Threading: both belong to the server's thread.
#pragma once

#include "platform/Socket.h"
#include "webconfig/HttpRequest.h"
#include "webconfig/PageOutput.h"

#include <cstdint>
#include <string>

namespace webconfig {

class SocketByteSource final : public ByteSource {
public:
    // Reads from socket until `timeoutMs` from now have passed.
    SocketByteSource(platform::SocketHandle socket, int timeoutMs);
    int Read(char* buffer, size_t size) override;

private:
    platform::SocketHandle m_socket;
    std::uint64_t m_deadline;
};

class SocketPageOutput final : public PageOutput {
public:
    static constexpr size_t kChunk = 4096;

    explicit SocketPageOutput(platform::SocketHandle socket) : m_socket(socket) {}
    bool Write(std::string_view text) override;
    // Sends what is buffered; false once sending has failed.
    bool Flush();

private:
    platform::SocketHandle m_socket;
    std::string m_buffer;
    bool m_failed = false;
};

}  // namespace webconfig
