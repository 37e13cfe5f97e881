// Decoding form bodies.
#include "webconfig/FormBody.h"

#include "platform/HexDigit.h"

namespace webconfig {
namespace {

std::string DecodeComponent(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            decoded += ' ';
            continue;
        }
        int high = -1;
        int low = -1;
        // The bound requires both hexadecimal characters to be present: at the end of "a%4" the
        // '%' is copied as it is.
        if (c == '%' && i + 2 < text.size()) {
            high = platform::HexDigitValue(text[i + 1]);
            low = platform::HexDigitValue(text[i + 2]);
        }
        if (high < 0 || low < 0) {
            decoded += c;
            continue;
        }
        // Decoding is one pass, so "%2B" yields a '+' that is not then turned into a space.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

}  // namespace

FormPairs DecodeForm(std::string_view body) {
    FormPairs pairs;
    size_t start = 0;
    // "<=" lets the pair after the last '&' be read; start then passes the end and stops the loop,
    // so an empty body yields no pairs.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        // Only the first '=' splits: "a=b=c" gives name "a" and value "b=c".
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos) {
            pairs.emplace_back(DecodeComponent(pair), std::string());
            continue;
        }
        pairs.emplace_back(DecodeComponent(pair.substr(0, equals)), DecodeComponent(pair.substr(equals + 1)));
    }
    return pairs;
}

}  // namespace webconfig
