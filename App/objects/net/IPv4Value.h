// CIPv4Value: an IPv4 address as one number, first octet in the most
// significant byte, with text conversion in any radix from 2 to 36.
#pragma once

#include <cstddef>
#include <cstdint>

class CIPv4Value {
public:
    // The room ToText needs at most: four radix-2 octets of eight digits,
    // three dots and the NUL.
    static constexpr size_t kMaxTextSize = 36;

    CIPv4Value() = default;
    CIPv4Value(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth);
    explicit CIPv4Value(const uint8_t octets[4]);
    // Takes the low byte of each value.
    explicit CIPv4Value(const uint16_t values[4]);

    [[nodiscard]] bool IsZero() const { return m_value == 0; }
    [[nodiscard]] uint32_t GetValue() const { return m_value; }
    // Octet i (0 is the first), or -1 for i outside 0 to 3.
    [[nodiscard]] int Octet(int i) const;

    void CopyTo(uint8_t octets[4]) const;
    void CopyTo(uint16_t values[4]) const;
    void CopyTo(uint8_t& first, uint8_t& second, uint8_t& third, uint8_t& fourth) const;

    // Reads four numbers in the radix separated by '.': 0 on success, -1 for a
    // null or empty text, -2 for a number below 0 or above 255, -3 when one of
    // the first three is not followed by '.', -4 for text after the fourth.
    // The value is unchanged on failure.
    [[nodiscard]] int Parse(const char* text, int radix);
    // Writes the four octets in the radix with '.' between them, each padded
    // to the radix's default width when defaultWidth is set, into a buffer of
    // kMaxTextSize bytes.
    void ToText(char* buffer, int radix, bool defaultWidth, bool upperCase) const;

private:
    uint32_t m_value = 0;
};

// Writes value in radix (2 to 36; any other radix gives an empty text) with at
// least minWidth digits (a negative width: the digits of 255 in the radix),
// into size bytes. A negative value has a leading '-' in radix 10 and is
// written as its unsigned 32-bit form in the others. Returns the text length;
// a text that does not fit is cut to size - 1 characters.
size_t FormatInRadix(int32_t value, char* buffer, size_t size, int radix, int minWidth, bool upperCase);
