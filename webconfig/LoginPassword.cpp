// Checking the login password against its stored hash.
#include "webconfig/LoginPassword.h"

#include "platform/PasswordHash.h"
#include "platform/Registry.h"
#include "webconfig/Settings.h"
#include "webconfig/WebLog.h"

#include <sodium.h>

#include <optional>
#include <string>

namespace webconfig {
namespace {

constexpr char kLoginValue[] = "Login";

enum class StoredKind { kMissing, kText, kUnusable };

struct Stored {
    StoredKind kind = StoredKind::kMissing;
    std::string text;
};

// A missing value means kMissing; any other read error or a type other than a string means
// kUnusable, which refuses every login instead of falling back to the default.
Stored ReadStored() {
    platform::RegValue value;
    const std::uint32_t result = ReadMachineValue(kWebConfigKey, kLoginValue, &value);
    if (result == platform::kRegNotFound)
        return {};
    if (result != platform::kRegSuccess || value.type != platform::REG_SZ)
        return {StoredKind::kUnusable, {}};
    std::string text(value.data.begin(), value.data.end());
    // The text ends at the first NUL, which drops the terminator that RewriteAsHash stores with
    // the hash.
    if (const size_t end = text.find('\0'); end != std::string::npos)
        text.resize(end);
    return {StoredKind::kText, std::move(text)};
}

// Only ASCII letters are lowered, so comparisons ignore case for those letters alone.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Equal texts, compared in time that does not depend on where they differ.
bool SameText(std::string_view a, std::string_view b) {
    // Lengths are compared first; only texts of equal length reach the byte comparison.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Replaces a clear-text password in the registry by the hash of its lower-cased form.
void RewriteAsHash(const std::string& clearText, WebLog& log) {
    // The lowered form is hashed because IsAuthorized lowers every candidate before checking it
    // against the hash.
    const std::optional<std::string> hash = platform::HashPassword(Lower(clearText));
    platform::HKEY key = 0;
    if (!hash || platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, kWebConfigKey, platform::KEY_WRITE, &key) !=
                     platform::kRegSuccess) {
        log.Printf("Unable to store the login password as a hash!");
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(hash->c_str());
    // The size plus one stores the terminating NUL along with the string.
    if (platform::SetRegValue(key, kLoginValue, platform::REG_SZ, bytes,
                              static_cast<std::uint32_t>(hash->size() + 1)) != platform::kRegSuccess)
        log.Printf("Unable to store the login password as a hash!");
    platform::CloseRegKey(key);
}

}  // namespace

bool LoginPassword::IsAuthorized(std::string_view password, WebLog& log) {
    // Lowering the candidate here makes the password ignore letter case in every branch below.
    const std::string candidate = Lower(password);
    const Stored stored = ReadStored();
    switch (stored.kind) {
    case StoredKind::kMissing:
        WarnOnce(log);
        return SameText(candidate, Lower(kDefaultLoginPassword));
    case StoredKind::kUnusable:
        log.Printf("The login password cannot be read; nobody is let in!");
        return false;
    case StoredKind::kText:
        break;
    }
    if (platform::IsPasswordHash(stored.text))
        return platform::CheckPassword(stored.text, candidate) == platform::PasswordCheck::Match;
    // The stored clear text is rewritten as a hash whether or not this attempt matched, so the
    // next call takes the hash branch.
    const bool match = SameText(candidate, Lower(stored.text));
    RewriteAsHash(stored.text, log);
    return match;
}

void LoginPassword::WarnIfDefault(WebLog& log) {
    // The registry is read anew on each call, so a password stored meanwhile stops the warning.
    if (ReadStored().kind == StoredKind::kMissing)
        WarnOnce(log);
}

void LoginPassword::WarnOnce(WebLog& log) {
    // m_warned keeps the warning to one line for each object, however many logins use the default.
    if (m_warned)
        return;
    m_warned = true;
    log.Printf("Password not found in registry. Using default!");
}

}  // namespace webconfig
