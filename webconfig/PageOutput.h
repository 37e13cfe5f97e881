// Where an answer goes: the client's connection in the server, a string in
// tests and fuzzing.
//
// An answer is its header (Begin), then its body: text (Write) and at most one
// file at its end (WriteFile). The output ends the header itself with the
// length of the body (a Content-Length line), so that a client can tell an
// answer cut short from a whole one: a page is held until it is made, and a
// file is sent to the length it had when it was opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace webconfig {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

class PageOutput {
public:
    virtual ~PageOutput() = default;
    // Begins the answer: its status line and header lines, each ended by
    // "\r\n", without the empty line that ends the header.
    virtual void Begin(std::string_view header) = 0;
    // Adds text to the body; false once the client can no longer be written
    // to (what follows is dropped).
    virtual bool Write(std::string_view text) = 0;
    // Ends the body with the first `size` bytes of an open file (its size
    // when it was opened): nothing may be written after it.
    virtual void WriteFile(OpenFile file, std::uint64_t size) = 0;
};

// What ends an answer's header: the length of its body and the empty line.
std::string EndOfHeader(std::uint64_t bodyLength);

// Collects what is written.
class StringPageOutput final : public PageOutput {
public:
    void Begin(std::string_view header) override { m_header = header; }
    bool Write(std::string_view text) override {
        m_body.append(text);
        m_length += text.size();
        return true;
    }
    void WriteFile(OpenFile file, std::uint64_t size) override;
    // The answer as its client receives it: the header, once begun, with the
    // body's length, then the body.
    std::string Text() const { return m_header.empty() ? m_body : m_header + EndOfHeader(m_length) + m_body; }

private:
    std::string m_header;
    std::string m_body;
    std::uint64_t m_length = 0;  // what the header says of the body
};

}  // namespace webconfig
