// Making and checking login cookies.
#include "webconfig/LoginCookie.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

namespace webconfig {
namespace {

constexpr char kHashAlphabet[] = "kq7wzub4dmhf0ajy";

void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

LoginCookie::LoginCookie() {
    // The library fails to start only without a source of random bytes, and a
    // login key must never be guessable.
    if (sodium_init() < 0)
        std::abort();
    randombytes_buf(m_key, sizeof m_key);
}

LoginCookie::LoginCookie(const std::uint8_t (&key)[32]) { std::memcpy(m_key, key, sizeof m_key); }

std::string LoginCookie::Make(std::uint32_t address, std::uint32_t time) const {
    std::uint8_t message[8];
    PutBigEndian(message, address);
    PutBigEndian(message + 4, time);
    std::uint8_t mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, message, sizeof message, m_key);
    // The first four MAC bytes, big-endian, give the 32 bits spread over the even characters.
    std::uint32_t hash = (std::uint32_t{mac[0]} << 24) | (std::uint32_t{mac[1]} << 16) | (std::uint32_t{mac[2]} << 8) |
                         mac[3];
    std::string value;
    // Each round writes a hash character and then a time character, least significant nibble
    // first: time 0x12 puts 'c' at character 1, 'b' at 3 and 'a' at the other odd places.
    for (int i = 0; i < 8; ++i) {
        value += kHashAlphabet[hash & 15];
        value += static_cast<char>('a' + (time & 15));
        hash >>= 4;
        time >>= 4;
    }
    return value;
}

std::optional<std::uint32_t> LoginCookie::TimeOf(std::string_view value) {
    // A longer value passes, since more cookie text can follow the 16 characters; only those 16
    // are read and compared.
    if (value.size() < kCookieLength)
        return std::nullopt;
    std::uint32_t time = 0;
    // Walking from character 15 down reads the most significant nibble first, the reverse of
    // Make's order.
    for (int position = 15; position >= 1; position -= 2) {
        const char c = value[static_cast<size_t>(position)];
        if (c < 'a' || c > 'p')
            return std::nullopt;
        time = (time << 4) | static_cast<std::uint32_t>(c - 'a');
    }
    return time;
}

CookieCheck LoginCookie::Check(std::string_view cookieText, std::uint32_t address, std::time_t now,
                               std::uint32_t lifetime) const {
    const size_t start = cookieText.find(kCookiePrefix);
    if (start == std::string_view::npos)
        return CookieCheck::kMissing;
    const std::string_view value = cookieText.substr(start + std::strlen(kCookiePrefix));
    const std::optional<std::uint32_t> time = TimeOf(value);
    if (!time)
        return CookieCheck::kForged;
    const std::string expected = Make(address, *time);
    // sodium_memcmp takes the same time wherever the bytes differ; the signature is checked before
    // the time, so a cookie with a bad signature is reported as forged, never as expired.
    if (sodium_memcmp(expected.data(), value.data(), kCookieLength) != 0)
        return CookieCheck::kForged;
    // A time more than 60 seconds ahead of now is refused.
    if (static_cast<std::time_t>(*time) > now + kCookieFutureSlack)
        return CookieCheck::kFuture;
    // A lifetime of 0 skips this test; otherwise a login at 1000 with lifetime 600 is still valid
    // at 1600 and expired from 1601.
    if (lifetime != 0 && now - static_cast<std::time_t>(*time) > static_cast<std::time_t>(lifetime))
        return CookieCheck::kExpired;
    return CookieCheck::kValid;
}

}  // namespace webconfig
