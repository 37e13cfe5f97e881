// The registry's text export format: writing key sections and reading them back.
#include "tools/regtool/RegFile.h"

#include <charconv>
#include <cstdio>

namespace regtool {

namespace {

// ParseRegFile requires the first line that is neither blank nor a comment to equal this text
// exactly.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// Hex lists are wrapped once a line passes this many characters.
constexpr std::size_t kWrapColumn = 76;

// Names containing either character are refused on export, because the reader splits lines at '\n'
// and trims '\r'.
bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A REG_SZ value written as "text": its data is one text ending in its only
// NUL, with no line break.
bool IsPlainString(const RegFileValue& value) {
    // Example: "ab" followed by a NUL passes. "a", NUL, "b", NUL fails and is written in the
    // hex(...) form instead.
    if (value.type != platform::REG_SZ || value.data.empty() || value.data.back() != 0)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1);
    return text.find('\0') == std::string_view::npos && !HasLineBreak(text);
}

void AppendHex(const std::vector<std::uint8_t>& data, std::string* line, std::string* text) {
    // Wrapping is checked after each comma. Once the line passes 76 characters it is flushed with
    // a trailing backslash, and the next line starts with two spaces; SplitLines joins the lines
    // and strips that indent. The last byte gets no comma, so the final line never ends in a
    // backslash, and the caller appends it.
    for (std::size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        *line += byte;
        if (i + 1 == data.size())
            break;
        *line += ',';
        if (line->size() > kWrapColumn) {
            *text += *line + "\\\n";
            *line = "  ";
        }
    }
}

void AppendValue(const RegFileValue& value, std::string* text) {
    // An empty name is the default value and is written as @=.
    std::string line = value.name.empty() ? "@=" : QuoteRegText(value.name) + "=";
    if (value.remove) {
        line += "-";
    } else if (IsPlainString(value)) {
        line += QuoteRegText(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
    } else if (value.type == platform::REG_DWORD && value.data.size() == 4) {
        char dword[16];
        // The four stored bytes are little-endian and printed most significant first: bytes 78 56
        // 34 12 give dword:12345678, which ReadData reverses. DWORD data of any other size falls
        // through to the hex(...) form.
        std::snprintf(dword, sizeof dword, "dword:%02x%02x%02x%02x", value.data[3], value.data[2], value.data[1],
                      value.data[0]);
        line += dword;
    } else {
        char prefix[24];
        // REG_BINARY uses plain hex:, and any other type uses hex(n): with n in hexadecimal.
        if (value.type == platform::REG_BINARY)
            std::snprintf(prefix, sizeof prefix, "hex:");
        else
            std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
        line += prefix;
        AppendHex(value.data, &line, text);
    }
    *text += line + "\n";
}

// ---- reading ----

// A logical line of the file: continuation lines joined, with the number of its first line.
struct Line {
    int number = 0;
    std::string text;
};

void AppendUtf8(std::uint32_t code, std::string* out) {
    // Encodes by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, otherwise four.
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The file's text as UTF-8 without a byte-order mark.
std::string DecodeText(std::string_view bytes) {
    // A UTF-8 byte-order mark is stripped. Text starting with FF FE is read as UTF-16
    // little-endian. Anything else is taken as it is.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return std::string(bytes.substr(3));
    if (!bytes.starts_with("\xFF\xFE"))
        return std::string(bytes);
    std::string text;
    // The loop bound drops an odd final byte. A high surrogate followed by a low one is combined,
    // so D83D then DE00 gives 0x1F600. An unpaired surrogate is encoded on its own.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        std::uint32_t unit = static_cast<std::uint8_t>(bytes[i]) | static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = static_cast<std::uint8_t>(bytes[i + 2]) | static_cast<std::uint8_t>(bytes[i + 3])
                                                                                    << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(unit, &text);
    }
    return text;
}

std::string_view TrimRight(std::string_view text) {
    // Removing '\r' makes CRLF files split the same way as LF files.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// Splits the text into logical lines, joining a line that ends in a backslash
// (outside a key section header) with the next.
std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    int number = 0;
    bool continuing = false;
    // The <= bound gives text that ends in '\n' a final empty line, which ParseRegFile skips as
    // blank.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        ++number;
        std::string_view line = TrimRight(std::string_view(text).substr(start, end - start));
        start = end + 1;
        // A continuation loses its leading indent and is appended to the previous logical line,
        // which keeps its first line number.
        if (continuing) {
            line = TrimLeft(line);
            lines.back().text += line;
        } else {
            lines.push_back({number, std::string(line)});
        }
        const std::string& current = lines.back().text;
        // Lines starting with '[' or ';' never continue. For other lines, the trailing backslash
        // is removed before the join.
        continuing = !current.empty() && current.front() != '[' && current.front() != ';' && current.back() == '\\';
        if (continuing)
            lines.back().text.pop_back();
    }
    return lines;
}

// Reads a quoted text starting at text[*position] == '"'; *position ends after the closing quote.
bool ReadQuoted(std::string_view text, std::size_t* position, std::string* result) {
    result->clear();
    for (std::size_t i = *position + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            *position = i + 1;
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                return false;
            ++i;
        }
        *result += text[i];
    }
    return false;
}

bool ReadHexNumber(std::string_view text, std::uint32_t* value) {
    // At most eight hex digits are allowed, and the whole text must be consumed, so "1g", nine
    // digits and empty text all fail.
    if (text.empty() || text.size() > 8)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

bool ReadHexBytes(std::string_view text, std::vector<std::uint8_t>* data) {
    // Blank text gives no bytes and succeeds. Each comma-separated item may have spaces around it
    // and must be one or two hex digits, so a trailing comma fails.
    data->clear();
    text = TrimLeft(text);
    if (text.empty())
        return true;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = TrimRight(TrimLeft(text.substr(0, comma)));
        std::uint32_t byte = 0;
        if (item.size() > 2 || !ReadHexNumber(item, &byte))
            return false;
        data->push_back(static_cast<std::uint8_t>(byte));
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

// Reads the data after '=' of a value line.
bool ReadData(std::string_view text, RegFileValue* value, std::string* message) {
    // "-" marks the value for deletion and leaves its data empty.
    if (text == "-") {
        value->remove = true;
        return true;
    }
    if (text.starts_with('"')) {
        std::size_t position = 0;
        std::string string;
        if (!ReadQuoted(text, &position, &string) || position != text.size()) {
            *message = "bad string data";
            return false;
        }
        value->type = platform::REG_SZ;
        value->data.assign(string.begin(), string.end());
        // The string gets its NUL back, so it passes IsPlainString and is written again in quoted
        // form.
        value->data.push_back(0);
        return true;
    }
    if (text.starts_with("dword:")) {
        std::uint32_t number = 0;
        if (!ReadHexNumber(text.substr(6), &number)) {
            *message = "bad dword data";
            return false;
        }
        value->type = platform::REG_DWORD;
        value->data = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                       static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
        return true;
    }
    std::size_t bytesStart = 0;
    if (text.starts_with("hex:")) {
        value->type = platform::REG_BINARY;
        bytesStart = 4;
    } else if (text.starts_with("hex(")) {
        // Example: hex(7):61,00 sets type 7, and the bytes are read from after "):".
        const std::size_t close = text.find("):");
        if (close == std::string_view::npos || !ReadHexNumber(text.substr(4, close - 4), &value->type)) {
            *message = "bad value type";
            return false;
        }
        bytesStart = close + 2;
    } else {
        *message = "unknown value data";
        return false;
    }
    if (!ReadHexBytes(text.substr(bytesStart), &value->data)) {
        *message = "bad hex data";
        return false;
    }
    if (value->data.size() > platform::kMaxRegValueSize) {
        *message = "value data too large";
        return false;
    }
    return true;
}

bool ReadValueLine(std::string_view text, RegFileValue* value, std::string* message) {
    // Position 1 skips the '@' of the default value, whose name stays empty. ParseRegFile only
    // passes text starting with '"' or '@'.
    std::size_t position = 1;
    if (text.front() == '"') {
        position = 0;
        if (!ReadQuoted(text, &position, &value->name)) {
            *message = "bad value name";
            return false;
        }
    }
    // Spaces are allowed on both sides of '='.
    text = TrimLeft(text.substr(position));
    if (!text.starts_with('=')) {
        *message = "'=' expected after the value name";
        return false;
    }
    return ReadData(TrimLeft(text.substr(1)), value, message);
}

bool ReadKeyLine(std::string_view text, RegFileKey* key, std::string* message) {
    if (text.size() < 2 || text.back() != ']') {
        *message = "key section must end with ']'";
        return false;
    }
    text = text.substr(1, text.size() - 2);
    // A key name ends at a NUL in the registry: the file would write to another key than it names.
    if (text.find('\0') != std::string_view::npos) {
        *message = "NUL byte in key name";
        return false;
    }
    // A leading '-' inside the brackets, as in [-HKCU\X], marks the key for removal.
    if (text.starts_with('-')) {
        key->remove = true;
        text.remove_prefix(1);
    }
    const std::optional<KeyPath> path = ParseKeyPath(text);
    if (!path) {
        *message = "unknown root key in '" + std::string(text) + "'";
        return false;
    }
    key->path = *path;
    return true;
}

}  // namespace

std::string QuoteRegText(std::string_view text) {
    // Example: a"b\c becomes "a\"b\\c". ReadQuoted reverses this.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

bool WriteRegFile(const std::vector<RegFileKey>& keys, std::string* text, std::string* error) {
    text->assign(kHeader);
    *text += "\n";
    for (const RegFileKey& key : keys) {
        const std::string name = key.path.FullName();
        // A line break in a key or value name would split its line when read back, so export stops
        // with an error. The text already holds the output written so far.
        if (HasLineBreak(name)) {
            *error = "key name with a line break cannot be exported: " + QuoteRegText(name);
            return false;
        }
        *text += "\n[" + std::string(key.remove ? "-" : "") + name + "]\n";
        for (const RegFileValue& value : key.values) {
            if (HasLineBreak(value.name)) {
                *error = "value name with a line break cannot be exported: " + QuoteRegText(value.name);
                return false;
            }
            AppendValue(value, text);
        }
    }
    return true;
}

bool ParseRegFile(std::string_view bytes, std::vector<RegFileKey>* keys, RegFileError* error) {
    keys->clear();
    const std::vector<Line> lines = SplitLines(DecodeText(bytes));
    bool headerSeen = false;
    for (const Line& line : lines) {
        const std::string_view text = line.text;
        // Only comments starting in the first column are skipped. Blank lines may contain spaces
        // or tabs.
        if (TrimLeft(text).empty() || text.front() == ';')
            continue;
        *error = {line.number, ""};
        if (!headerSeen) {
            if (text != kHeader) {
                error->message = "not a registry file: the first line must be \"" + std::string(kHeader) + "\"";
                return false;
            }
            headerSeen = true;
            continue;
        }
        if (text.front() == '[') {
            keys->emplace_back();
            keys->back().line = line.number;
            if (!ReadKeyLine(text, &keys->back(), &error->message))
                return false;
            continue;
        }
        if (text.front() != '"' && text.front() != '@') {
            error->message = "line not understood";
            return false;
        }
        // Values belong to the last key section. A value before any section, or after a removal
        // section, is rejected.
        if (keys->empty() || keys->back().remove) {
            error->message = "value outside a key section";
            return false;
        }
        RegFileValue value;
        value.line = line.number;
        if (!ReadValueLine(text, &value, &error->message))
            return false;
        keys->back().values.push_back(std::move(value));
    }
    if (!headerSeen) {
        *error = {1, "not a registry file: the first line must be \"" + std::string(kHeader) + "\""};
        return false;
    }
    return true;
}

}  // namespace regtool
