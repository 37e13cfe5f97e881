// The lines of the hub's text configuration file, read into plain values.
#include "shell/startup/ConfigLines.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace config_lines {

namespace {

// Accepts ASCII '0' to '9' only, independent of the locale that isdigit would consult.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes the text up to the next ',' into *field and moves past the ','; false when there is no
// ',' or the field is longer than the limit.
bool TakeField(const char*& cursor, size_t limit, std::string* field) {
    const char* comma = std::strchr(cursor, ',');
    // A field of exactly the limit is accepted. With limit 63, a 63-character name passes and a
    // 64-character name fails.
    if (comma == nullptr || static_cast<size_t>(comma - cursor) > limit)
        return false;
    field->assign(cursor, comma);
    cursor = comma + 1;
    return true;
}

// A run of digits of at most the limit; false when it is longer.
bool TakeDigits(const char*& cursor, std::string* digits) {
    const char* start = cursor;
    // Zero digits succeed with an empty string. The caller decides whether that is acceptable.
    while (IsDigit(*cursor))
        ++cursor;
    if (static_cast<size_t>(cursor - start) > kMaxNumberLength)
        return false;
    digits->assign(start, cursor);
    return true;
}

// Reads the map from the character after '{'; stops at its end as the file's format says.
void ReadMap(const char* cursor, StudioLine* studio) {
    // Positions count every step, including empty ones from extra commas, and stop at twelve. For
    // example, "S100,,H200}" puts 100 at position 0 and 200 at position 2.
    for (int32_t line = 0; line < kMaxStudioLines; ++line) {
        const char kind = *cursor;
        if (kind == '}' || kind == '\0')
            return;
        if (kind == ',') {
            ++cursor;
            continue;
        }
        if (kind != 'S' && kind != 'H')
            return;
        ++cursor;
        std::string digits;
        if (!TakeDigits(cursor, &digits) || (*cursor != ',' && *cursor != '}'))
            return;
        // An entry such as "S," with no digits uses up its position but adds nothing to the map.
        if (!digits.empty())
            studio->map.push_back({digits, line, kind == 'S'});
        if (*cursor == '}')
            return;
        ++cursor;
    }
}

}  // namespace

// High is checked after every digit, so the int64 never overflows. For example, "65536" with high
// 65535 fails at the last digit. No digits, or any trailing character such as a space, also fails.
bool ReadValue(const char* fields, int64_t low, int64_t high, int64_t* value) {
    int64_t result = 0;
    size_t length = 0;
    for (; IsDigit(fields[length]); ++length) {
        result = result * 10 + (fields[length] - '0');
        if (result > high)
            return false;
    }
    if (length == 0 || fields[length] != '\0' || result < low)
        return false;
    *value = result;
    return true;
}

// Only the digit right after the second comma counts as the hybrid count; the rest of that field
// is skipped. For example, "Main,x,12,pw,{...}" gives 1 hybrid.
bool ReadStudio(const char* fields, StudioLine* studio) {
    StudioLine read;
    std::string spare;
    const char* cursor = fields;
    if (!TakeField(cursor, kMaxNameLength, &read.name) || !TakeField(cursor, kMaxLineLength, &spare))
        return false;
    if (!IsDigit(*cursor))
        return false;
    read.hybrids = *cursor - '0';
    std::string rest;
    if (!TakeField(cursor, kMaxLineLength, &rest))
        return false;
    if (*cursor != '{' && !TakeField(cursor, kMaxNameLength, &read.password))
        return false;
    // The map may start anywhere after the password. A line with no '{' is refused.
    const char* open = std::strchr(cursor, '{');
    if (open == nullptr)
        return false;
    // A malformed map only ends the map early. The studio line itself is still accepted.
    ReadMap(open + 1, &read);
    *studio = std::move(read);
    return true;
}

bool ReadDesk(const char* fields, DeskLine* desk) {
    DeskLine read;
    const char* cursor = fields;
    if (!TakeField(cursor, kMaxNameLength, &read.device) || !TakeField(cursor, kMaxNameLength, &read.studio) ||
        !TakeField(cursor, kMaxNameLength, &read.password) || !TakeField(cursor, kMaxNameLength, &read.director))
        return false;
    // The mode is the single character after the fourth comma, and anything after it is ignored.
    if (*cursor != 'T' && *cursor != 'P')
        return false;
    read.talent = *cursor == 'T';
    *desk = std::move(read);
    return true;
}

// For example, "555,666,x" gives "555" and "666". Text that starts with a non-digit, such as "x",
// gives one empty number.
bool ReadPhoneNumbers(const char* fields, std::vector<std::string>* numbers) {
    std::vector<std::string> read;
    const char* cursor = fields;
    for (;;) {
        std::string digits;
        if (!TakeDigits(cursor, &digits))
            return false;
        read.push_back(digits);
        // A trailing comma or a non-digit after a comma ends the list without an error.
        if (cursor[0] != ',' || !IsDigit(cursor[1]))
            break;
        ++cursor;
    }
    *numbers = std::move(read);
    return true;
}

bool ReadSimulatedVarix(const char* line, SimulatedVarix* varix) {
    unsigned int host = 0;
    int device = 0;
    // %*s skips the first word, the line's kind letter. A negative device is refused, while any
    // hexadecimal host is taken.
    if (std::sscanf(line, "%*s %x %d", &host, &device) != 2 || device < 0)
        return false;
    varix->remoteHost = host;
    varix->remoteDevice = device;
    return true;
}

void TrimTrailingSpace(std::string& text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0)
        text.pop_back();
}

}  // namespace config_lines
