// The login password of the configuration pages: WebConfig "Login", kept as a
// salted hash of the lower-cased password, so that the check ignores case.
//
// A missing value stands for the default password "Mureb". A value that is not
// a hash (set by hand) is compared once without regard to case and replaced by
// its hash. A value that cannot be read, or is not a string, admits nobody.
#pragma once

#include <string_view>

namespace webconfig {

class WebLog;

inline constexpr char kDefaultLoginPassword[] = "Mureb";

class LoginPassword {
public:
    // True when `password` is the login password. Reads the registry each time.
    [[nodiscard]] bool IsAuthorized(std::string_view password, WebLog& log);

    // Traces the warning for a missing password, if it is missing; the warning
    // is given once only.
    void WarnIfDefault(WebLog& log);

private:
    void WarnOnce(WebLog& log);

    bool m_warned = false;
};

}  // namespace webconfig
