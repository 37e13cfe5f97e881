// The registry's text export format: a "Windows Registry Editor Version 5.00"
// header followed by key sections, each "[full key path]" (or "[-path]" to
// delete it) and its value lines: "name"= or @= (the default value) with
// "text", dword:XXXXXXXX, hex:bytes, hex(N):bytes (N the type in hex) or - to
// delete the value. Long hex lists continue on the next line after a
// backslash; ';' starts a comment line.
#pragma once

#include "tools/regtool/KeyPath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace regtool {

struct RegFileValue {
    int line = 0;      // where it was read; 0 when not read from a file
    std::string name;  // empty for the default value
    bool remove = false;
    std::uint32_t type = platform::REG_NONE;
    std::vector<std::uint8_t> data;
};

struct RegFileKey {
    int line = 0;  // where it was read; 0 when not read from a file
    KeyPath path;
    bool remove = false;
    std::vector<RegFileValue> values;
};

struct RegFileError {
    int line = 0;
    std::string message;
};

// Writes the keys in the order given. Fails (with a message) for a key or
// value name holding a line break, which the format cannot carry.
[[nodiscard]] bool WriteRegFile(const std::vector<RegFileKey>& keys, std::string* text, std::string* error);

// Reads a whole file, UTF-8 (with or without a byte-order mark) or UTF-16LE
// with its byte-order mark. Fails at the first line that is not understood.
[[nodiscard]] bool ParseRegFile(std::string_view text, std::vector<RegFileKey>* keys, RegFileError* error);

// The text of a name or string in double quotes with backslashes and quotes escaped.
std::string QuoteRegText(std::string_view text);

}  // namespace regtool
