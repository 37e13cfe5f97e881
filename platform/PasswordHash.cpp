// Salted password hashes for secrets kept at rest, and the check of a
// candidate password against what was stored.
#include "platform/PasswordHash.h"

#include "platform/HashTurns.h"

#include <sodium.h>

#include <cstring>

namespace platform {

namespace {

bool InitialiseSodium() {
    // As a function-local static, sodium_init runs once even across threads, and its result is
    // reused by every later call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Comparison of two clear texts in time that does not depend on where they differ.
bool SameText(std::string_view left, std::string_view right) {
    if (left.size() != right.size())
        return false;
    // Two empty texts match without calling sodium_memcmp, whose data pointers may be null here.
    if (left.empty())
        return true;
    return sodium_memcmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace

bool IsPasswordHash(std::string_view stored) { return stored.starts_with(crypto_pwhash_STRPREFIX); }

std::optional<std::string> HashPassword(std::string_view password) {
    if (!InitialiseSodium() || password.find('\0') != std::string_view::npos)
        return std::nullopt;
    char hash[crypto_pwhash_STRBYTES];
    // An empty view may have a null data pointer, and a literal gives the library a valid address.
    const char* text = password.empty() ? "" : password.data();
    // The turn is held for the whole crypto_pwhash_str call, so this hash counts against the
    // process's places for hashes until it returns.
    const HashTurn turn(HashTurn::IfClientGoes::Compute);
    if (crypto_pwhash_str(hash, text, password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return std::string(hash);
}

PasswordCheck CheckPassword(std::string_view stored, std::string_view candidate) {
    if (!IsPasswordHash(stored))
        return SameText(stored, candidate) ? PasswordCheck::MatchClearText : PasswordCheck::MismatchClearText;
    // Text from HashPassword fits in crypto_pwhash_STRBYTES along with its terminator. A stored
    // text that long or longer cannot be one, and it is not copied.
    if (!InitialiseSodium() || stored.size() >= crypto_pwhash_STRBYTES)
        return PasswordCheck::Mismatch;
    // Zero-filled so that the shorter copied text ends in a NUL, as crypto_pwhash_str_verify reads
    // a C string.
    char hash[crypto_pwhash_STRBYTES] = {};
    std::memcpy(hash, stored.data(), stored.size());
    const char* text = candidate.empty() ? "" : candidate.data();
    const HashTurn turn(HashTurn::IfClientGoes::Drop);
    // With Drop, a turn that was not held means the hash is never computed, and the caller learns
    // that the client left.
    if (!turn.IsHeld())
        return PasswordCheck::ClientGone;
    if (crypto_pwhash_str_verify(hash, text, candidate.size()) != 0)
        return PasswordCheck::Mismatch;
    return PasswordCheck::Match;
}

bool IsMatch(PasswordCheck check) {
    switch (check) {
    case PasswordCheck::Match:
    case PasswordCheck::MatchClearText:
        return true;
    case PasswordCheck::Mismatch:
    case PasswordCheck::MismatchClearText:
    case PasswordCheck::ClientGone:
        return false;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

bool NeedsRewrite(PasswordCheck check) {
    switch (check) {
    case PasswordCheck::MatchClearText:
    case PasswordCheck::MismatchClearText:
        return true;
    case PasswordCheck::Match:
    case PasswordCheck::Mismatch:
    case PasswordCheck::ClientGone:
        return false;
    }
    return false;
}

}  // namespace platform
