// CIPv4Value: an IPv4 address as one number, with radix text conversion.
#include "objects/net/IPv4Value.h"

#include <cstdlib>

namespace {

constexpr int kMinRadix = 2;
constexpr int kMaxRadix = 36;
// The longest digit string: a 32-bit value in radix 2.
constexpr size_t kMaxDigits = 32;

// The number of digits 255 has in the radix.
int DefaultWidth(int radix) {
    // Counts the digits of 255: 3 in radix 10, 2 in radix 16, 8 in radix 2.
    int width = 0;
    for (int value = 255; value > 0; value /= radix)
        ++width;
    return width;
}

}  // namespace

// The first octet becomes the most significant byte.
CIPv4Value::CIPv4Value(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth)
    : m_value((uint32_t{first} << 24) | (uint32_t{second} << 16) | (uint32_t{third} << 8) | fourth) {}

CIPv4Value::CIPv4Value(const uint8_t octets[4]) : CIPv4Value(octets[0], octets[1], octets[2], octets[3]) {}

// Each value is cut to its low 8 bits, so 300 becomes 44.
CIPv4Value::CIPv4Value(const uint16_t values[4])
    : CIPv4Value(static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]), static_cast<uint8_t>(values[2]),
                 static_cast<uint8_t>(values[3])) {}

// Octet 0 is the most significant byte; an index outside 0 to 3 gives -1.
int CIPv4Value::Octet(int i) const {
    if (i < 0 || i > 3)
        return -1;
    return static_cast<int>((m_value >> (8 * (3 - i))) & 0xFF);
}

void CIPv4Value::CopyTo(uint8_t octets[4]) const {
    for (int i = 0; i < 4; ++i)
        octets[i] = static_cast<uint8_t>(Octet(i));
}

void CIPv4Value::CopyTo(uint16_t values[4]) const {
    for (int i = 0; i < 4; ++i)
        values[i] = static_cast<uint16_t>(Octet(i));
}

void CIPv4Value::CopyTo(uint8_t& first, uint8_t& second, uint8_t& third, uint8_t& fourth) const {
    first = static_cast<uint8_t>(Octet(0));
    second = static_cast<uint8_t>(Octet(1));
    third = static_cast<uint8_t>(Octet(2));
    fourth = static_cast<uint8_t>(Octet(3));
}

// The returned code tells the failure apart. It is -1 for null or empty text, -2 for a number
// outside 0 to 255, -3 for a missing dot and -4 for text after the fourth number. m_value is
// written only once all four numbers pass, so a failed parse leaves it as it was.
int CIPv4Value::Parse(const char* text, int radix) {
    if (text == nullptr || *text == '\0')
        return -1;
    uint32_t value = 0;
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        const long number = std::strtol(p, &end, radix);
        if (number < 0 || number > 255)
            return -2;
        value = (value << 8) | static_cast<uint32_t>(number);
        if (i < 3) {
            if (*end != '.')
                return -3;
            p = end + 1;
            continue;
        }
        if (*end != '\0')
            return -4;
    }
    m_value = value;
    return 0;
}

void CIPv4Value::ToText(char* buffer, int radix, bool defaultWidth, bool upperCase) const {
    size_t used = 0;
    buffer[0] = '\0';
    for (int i = 0; i < 4; ++i) {
        // A dot goes in only while there is room for it and a terminator.
        if (i > 0 && used + 1 < kMaxTextSize) {
            buffer[used++] = '.';
            buffer[used] = '\0';
        }
        used += FormatInRadix(Octet(i), buffer + used, kMaxTextSize - used, radix, defaultWidth ? -1 : 0, upperCase);
    }
}

size_t FormatInRadix(int32_t value, char* buffer, size_t size, int radix, int minWidth, bool upperCase) {
    // With no room at all, nothing is written, not even a terminator.
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    if (radix < kMinRadix || radix > kMaxRadix)
        return 0;
    const size_t width = static_cast<size_t>(minWidth < 0 ? DefaultWidth(radix) : minWidth);
    // A minus sign is written only in radix 10. In other radices a negative value is written as
    // its unsigned 32-bit form, so -1 in radix 16 is "ffffffff".
    const bool negative = value < 0 && radix == 10;
    // Negating in unsigned arithmetic also handles INT32_MIN, whose magnitude 2147483648 fits in
    // uint32_t.
    uint32_t rest = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);

    // Digits from the least significant up, then padding and sign, reversed
    // at the end.
    char reversed[kMaxDigits + 1];
    size_t digits = 0;
    const char letterBase = upperCase ? 'A' : 'a';
    // The do-while gives 0 its single digit "0".
    do {
        const uint32_t digit = rest % static_cast<uint32_t>(radix);
        reversed[digits++] = static_cast<char>(digit < 10 ? '0' + digit : letterBase + (digit - 10));
        rest /= static_cast<uint32_t>(radix);
    } while (rest != 0);

    size_t length = 0;
    // Keeps one byte for the terminator. A short buffer keeps the leading characters, and the
    // returned length is what was written, not what was needed.
    auto put = [&](char c) {
        if (length + 1 < size)
            buffer[length++] = c;
    };
    if (negative)
        put('-');
    // The padding counts only the digits, so -5 with width 3 becomes "-005".
    for (size_t pad = digits; pad < width; ++pad)
        put('0');
    while (digits > 0)
        put(reversed[--digits]);
    buffer[length] = '\0';
    return length;
}
