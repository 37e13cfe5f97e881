// Where a response goes: the client's connection in the server, a string in
// tests and fuzzing.
#pragma once

#include <string>
#include <string_view>

namespace webconfig {

class PageOutput {
public:
    virtual ~PageOutput() = default;
    // Sends text; false once the client can no longer be written to (what
    // follows is dropped).
    virtual bool Write(std::string_view text) = 0;
};

// Collects what is written.
class StringPageOutput final : public PageOutput {
public:
    bool Write(std::string_view text) override {
        m_text.append(text);
        return true;
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace webconfig
