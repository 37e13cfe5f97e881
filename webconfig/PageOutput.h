// Where a response goes: the client's connection in the server, a string in
// tests and fuzzing.
#pragma once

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
    // Sends text; false once the client can no longer be written to (what
    // follows is dropped).
    virtual bool Write(std::string_view text) = 0;
    // Sends the rest of an open file after what was written, and ends the
    // response: nothing may be written after it.
    virtual void WriteFile(OpenFile file) = 0;
};

// Collects what is written.
class StringPageOutput final : public PageOutput {
public:
    bool Write(std::string_view text) override {
        m_text.append(text);
        return true;
    }
    void WriteFile(OpenFile file) override {
        char piece[4096];
        for (size_t count; (count = std::fread(piece, 1, sizeof piece, file.get())) > 0;)
            m_text.append(piece, count);
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace webconfig
