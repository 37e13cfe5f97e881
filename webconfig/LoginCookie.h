// The login cookie: "VALUE=" and 16 characters that bind a login time to the
// client's IPv4 address.
//
// Characters 1, 3, ... 15 (from 0) hold the login time in seconds, one nibble
// each as 'a' to 'p', least significant first. Characters 0, 2, ... 14 hold
// eight nibbles of HMAC-SHA256(key, address ‖ time), both big-endian, in the
// alphabet "kq7wzub4dmhf0ajy". The key is 32 random bytes made for each
// process and never stored, so a restart ends every login.
//
// Threading: a signer is made once and then only read; any thread may use it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace webconfig {

inline constexpr char kCookiePrefix[] = "VALUE=";
inline constexpr size_t kCookieLength = 16;
// A cookie time further ahead of the server's clock than this is refused.
inline constexpr std::time_t kCookieFutureSlack = 60;

enum class CookieCheck { kValid, kMissing, kForged, kExpired, kFuture };

class LoginCookie {
public:
    // A signer with a fresh random key.
    LoginCookie();
    // A signer with the given key (tests).
    explicit LoginCookie(const std::uint8_t (&key)[32]);

    // The 16 characters for a login from `address` (host order) at `time`.
    std::string Make(std::uint32_t address, std::uint32_t time) const;

    // Checks the "VALUE=" cookie within the request's cookie text for a client
    // at `address` at time `now`; `lifetime` 0 means a login never expires.
    CookieCheck Check(std::string_view cookieText, std::uint32_t address, std::time_t now,
                      std::uint32_t lifetime) const;

    // The time a well-formed cookie value carries, or nothing.
    static std::optional<std::uint32_t> TimeOf(std::string_view value);

private:
    std::uint8_t m_key[32];
};

}  // namespace webconfig
