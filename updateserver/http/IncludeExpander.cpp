// Server-side include expansion.
#include "updateserver/http/IncludeExpander.h"

#include <cstring>

#include "platform/Paths.h"
#include "updateserver/archive/DebugLog.h"

namespace updateserver {

namespace {

// The 255-byte window over the page.
class Window {
public:
    explicit Window(const PageSource& source) : m_source(source) {}

    // Reads more when everything in the window was used; false at the end.
    bool Refill() {
        // New bytes are read only once every byte in the window has been used, so Rest never
        // splits text that is still unread.
        if (m_position < m_length)
            return true;
        m_length = m_source(m_bytes, kIncludeWindow);
        m_position = 0;
        return m_length > 0;
    }
    // Moves what is left to the front and fills the window up.
    void Compact() {
        // Compact keeps the unread bytes from m_position on and tops the window up to 255 bytes,
        // so a bracketed name that straddled two reads becomes whole in the window.
        std::memmove(m_bytes, m_bytes + m_position, m_length - m_position);
        m_length -= m_position;
        m_position = 0;
        while (m_length < kIncludeWindow) {
            const size_t count = m_source(m_bytes + m_length, kIncludeWindow - m_length);
            if (count == 0)
                break;
            m_length += count;
        }
    }
    std::string_view Rest() const { return {m_bytes + m_position, m_length - m_position}; }
    void Skip(size_t count) { m_position += count; }

private:
    const PageSource& m_source;
    char m_bytes[kIncludeWindow];
    size_t m_length = 0;
    size_t m_position = 0;
};

}  // namespace

std::string ExpandIncludes(const PageSource& source, const IncludeHandler& handler) {
    std::string out;
    Window window(source);
    while (window.Refill()) {
        const std::string_view rest = window.Rest();
        const size_t open = rest.find('[');
        if (open == std::string_view::npos) {
            window.Skip(rest.size());
            out += rest;
            continue;
        }
        out += rest.substr(0, open);
        window.Skip(open);
        window.Compact();
        const std::string_view bracketed = window.Rest();
        // The search starts after the '[' itself. For "a[b]c" with a handler that knows nothing,
        // the output is "a[?b?]c"; a name can be at most 253 bytes, the window less its two
        // brackets.
        const size_t close = bracketed.find(']', 1);
        if (close == std::string_view::npos) {
            // With no ']' in the full window, the whole window is skipped and written after the
            // marker, so any '[' inside it is not read as an include.
            window.Skip(bracketed.size());
            out += "[syntax_error]";
            out += bracketed;
            continue;
        }
        const std::string_view name = bracketed.substr(1, close - 1);
        const std::optional<std::string> text = handler(name);
        if (text) {
            out += *text;
        } else {
            out += "[?";
            out += name;
            out += "?]";
        }
        window.Skip(close + 1);
    }
    return out;
}

std::optional<std::string> ServerInclude(std::string_view name) {
    const std::string text(name);
    ARCHIVE_DEBUG("OnServerSideInclude('%s')\n", text.c_str());
    // The name is compared without regard to case, so "httpsrvversion" matches too.
    if (platform::EqualIgnoringCase(name, "HTTPSrvVersion"))
        return "1.0.1";
    return std::nullopt;
}

}  // namespace updateserver
