// The signal-safe formatter.
#include "reporter/SafeFormat.h"

#include <cstdint>

namespace quibb {

namespace {

// Appends characters to a fixed buffer, dropping what does not fit.
class Output {
public:
    // The buffer is not owned: it must hold capacity bytes for as long as this Output is written
    // to.
    Output(char* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

    // One byte is always kept free for the NUL that Finish writes, so with capacity 8 at most 7
    // characters are stored and later ones are dropped silently; with capacity 0 nothing is ever
    // written.
    void Put(char c) {
        if (m_length + 1 < m_capacity)
            m_buffer[m_length++] = c;
    }
    void Repeat(char c, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            Put(c);
    }
    // m_length never exceeds capacity - 1, so the terminator always lands inside the buffer; the
    // count returned is what was stored, not what the whole format would have produced.
    std::size_t Finish() {
        if (m_capacity > 0)
            m_buffer[m_length] = '\0';
        return m_length;
    }

private:
    char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_length = 0;
};

// The defaults mean right-aligned, space-padded and no minimum width; when both flags are set,
// left alignment wins and no zeros are written.
struct Conversion {
    bool leftAlign = false;
    bool zeroPad = false;
    std::size_t width = 0;
};

// Writes text (length characters) padded to the conversion's width.
void PutField(Output& out, const Conversion& conversion, const char* text, std::size_t length) {
    // Text longer than the width is written whole with no padding, e.g. width 3 and "hello" gives
    // "hello".
    std::size_t padding = conversion.width > length ? conversion.width - length : 0;
    if (!conversion.leftAlign)
        out.Repeat(' ', padding);
    for (std::size_t i = 0; i < length; ++i)
        out.Put(text[i]);
    if (conversion.leftAlign)
        out.Repeat(' ', padding);
}

// Writes a number in base 10 or 16, with its sign, padded to the width.
void PutNumber(Output& out, const Conversion& conversion, std::uint64_t magnitude, bool negative, unsigned base,
               bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // 24 places are more than the 20 digits the largest 64-bit value needs in base 10.
    char reversed[24];
    std::size_t count = 0;
    // A do-while so that zero still yields the single digit "0"; digits come out least significant
    // first and are written back in reverse below.
    do {
        reversed[count++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    // The sign counts toward the width: -42 with width 5 gives "  -42", with flag 0 "-0042", and
    // with flag - "-42  ".
    std::size_t length = count + (negative ? 1 : 0);
    std::size_t padding = conversion.width > length ? conversion.width - length : 0;
    if (!conversion.leftAlign && !conversion.zeroPad)
        out.Repeat(' ', padding);
    if (negative)
        out.Put('-');
    // Zeros go after the sign and are skipped for a left-aligned field, so flag 0 has no effect
    // together with flag -.
    if (!conversion.leftAlign && conversion.zeroPad)
        out.Repeat('0', padding);
    while (count > 0)
        out.Put(reversed[--count]);
    if (conversion.leftAlign)
        out.Repeat(' ', padding);
}

enum class Length { Int, Short, Long, LongLong, Size };

// Arguments narrower than int arrive promoted to int, so h reads an int and narrows it; z reads a
// size_t and reinterprets it as signed.
std::int64_t TakeSigned(va_list& args, Length length) {
    switch (length) {
    case Length::Int:
        return va_arg(args, int);
    case Length::Short:
        return static_cast<short>(va_arg(args, int));
    case Length::Long:
        return va_arg(args, long);
    case Length::LongLong:
        return va_arg(args, long long);
    case Length::Size:
        return static_cast<std::int64_t>(va_arg(args, std::size_t));
    }
    return 0;
}

std::uint64_t TakeUnsigned(va_list& args, Length length) {
    switch (length) {
    case Length::Int:
        return va_arg(args, unsigned);
    case Length::Short:
        return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::Long:
        return va_arg(args, unsigned long);
    case Length::LongLong:
        return va_arg(args, unsigned long long);
    case Length::Size:
        return va_arg(args, std::size_t);
    }
    return 0;
}

// Reads at most one modifier, h, z, l or ll; any other character leaves p in place and means int,
// and a second h is not consumed but becomes the conversion letter.
Length ReadLength(const char*& p) {
    if (*p == 'h') {
        ++p;
        return Length::Short;
    }
    if (*p == 'z') {
        ++p;
        return Length::Size;
    }
    if (*p != 'l')
        return Length::Int;
    ++p;
    if (*p != 'l')
        return Length::Long;
    ++p;
    return Length::LongLong;
}

std::size_t TextLength(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

// The flags and the width after a '%'; p is left on the length or the conversion letter.
Conversion ReadConversion(const char*& p) {
    // Flags may repeat and come in any order; once another digit starts the width, a '0' is part
    // of it, so %010d sets zero padding with width 10.
    Conversion conversion;
    for (;; ++p) {
        if (*p == '-')
            conversion.leftAlign = true;
        else if (*p == '0')
            conversion.zeroPad = true;
        else
            break;
    }
    while (*p >= '0' && *p <= '9')
        conversion.width = conversion.width * 10 + static_cast<std::size_t>(*p++ - '0');
    return conversion;
}

// Writes one argument by its conversion letter; false for a letter this formatter does not know.
bool PutArgument(Output& out, const Conversion& conversion, Length length, char letter, va_list& rest) {
    switch (letter) {
    case 'd':
    case 'i': {
        std::int64_t value = TakeSigned(rest, length);
        // The magnitude is negated in unsigned arithmetic, so the most negative 64-bit value gives
        // 9223372036854775808 without overflow.
        std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        PutNumber(out, conversion, magnitude, value < 0, 10, false);
        return true;
    }
    case 'u':
        PutNumber(out, conversion, TakeUnsigned(rest, length), false, 10, false);
        return true;
    case 'x':
        PutNumber(out, conversion, TakeUnsigned(rest, length), false, 16, false);
        return true;
    case 'X':
        PutNumber(out, conversion, TakeUnsigned(rest, length), false, 16, true);
        return true;
    // The 0x prefix is written outside PutNumber, so the width applies to the hex digits alone and
    // any padding comes after the prefix.
    case 'p':
        out.Put('0');
        out.Put('x');
        PutNumber(out, conversion, reinterpret_cast<std::uintptr_t>(va_arg(rest, void*)), false, 16, false);
        return true;
    case 'c': {
        char c = static_cast<char>(va_arg(rest, int));
        PutField(out, conversion, &c, 1);
        return true;
    }
    case 's': {
        const char* text = va_arg(rest, const char*);
        if (text == nullptr)
            text = "(null)";
        PutField(out, conversion, text, TextLength(text));
        return true;
    }
    // %% consumes no argument and ignores any flags or width given with it.
    case '%':
        out.Put('%');
        return true;
    // No argument is consumed here, so after an unknown conversion the remaining arguments stay
    // paired with the conversions that follow.
    default:
        return false;
    }
}

}  // namespace

std::size_t SafeFormatV(char* buffer, std::size_t capacity, const char* format, va_list args) {
    Output out(buffer, capacity);
    va_list rest;
    // The helpers advance this local copy by reference, one va_arg per conversion, leaving the
    // caller's args untouched.
    va_copy(rest, args);
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        // start keeps the position of the '%' so that an unknown conversion can be copied out
        // whole.
        const char* start = p++;
        const Conversion conversion = ReadConversion(p);
        const Length length = ReadLength(p);
        if (PutArgument(out, conversion, length, *p, rest))
            continue;
        // An unknown conversion is written as it stands; one cut off by the end of the format too.
        if (*p == '\0')
            --p;
        // When the format ends inside a conversion, p was stepped back onto its last character, so
        // the NUL is not copied and the loop's ++p stops on it: "abc%" writes "abc%".
        for (const char* q = start; q <= p; ++q)
            out.Put(*q);
    }
    va_end(rest);
    return out.Finish();
}

std::size_t SafeFormat(char* buffer, std::size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::size_t length = SafeFormatV(buffer, capacity, format, args);
    va_end(args);
    return length;
}

}  // namespace quibb
