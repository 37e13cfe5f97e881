// Salted password hashes for secrets kept at rest, and the check of a
// candidate password against what was stored.
//
// A stored text either is a hash made by HashPassword, or is an older clear
// text. A clear text is still compared (exactly) so that existing settings keep
// working, and the caller is told to replace it with a hash at once. All
// functions are thread-safe.
//
// Each hash takes its turn at the process's places for hashes (platform/HashTurns.h): at most
// kHashesAtOnce run at once, taken in turn across addresses, and a check for a client that has
// gone is never computed. Many clients guessing passwords at once therefore cost the process no
// more memory than two hashes, and an honest log-in waits only for the checks of clients that are
// still there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class PasswordCheck {
    Mismatch,           // wrong password, or a stored text that cannot be used
    Match,              // matches a stored hash
    MatchClearText,     // matches a stored clear text, which the caller must rewrite as a hash
    MismatchClearText,  // does not match a stored clear text, which the caller must rewrite as a hash
    ClientGone          // not checked: the client it was checked for had gone before its turn
};

// True when stored is in the form HashPassword makes.
bool IsPasswordHash(std::string_view stored);

// A salted hash of password in text form (printable ASCII, NUL-free); none
// when the hashing fails (out of memory) or the password holds a NUL.
std::optional<std::string> HashPassword(std::string_view password);

// Checks candidate against a stored hash (in its turn) or clear text (at once).
PasswordCheck CheckPassword(std::string_view stored, std::string_view candidate);

// True for Match and MatchClearText.
bool IsMatch(PasswordCheck check);

// True when the stored text is clear text and must be replaced by a hash.
bool NeedsRewrite(PasswordCheck check);

}  // namespace platform
