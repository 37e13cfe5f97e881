// Password hashes: salted, verified, and clear texts still compared but marked for rewriting.
#include "platform/PasswordHash.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/HashTurns.h"

namespace platform {
namespace {

TEST(PasswordHash, HashesAreSaltedAndVerify) {
    const std::optional<std::string> first = HashPassword("secret");
    const std::optional<std::string> second = HashPassword("secret");
    ASSERT_TRUE(first && second);
    // Each hash draws its own salt, so two hashes of the same password differ, yet both verify.
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(IsPasswordHash(*first));
    // The hash text holds neither the clear password nor any NUL byte.
    EXPECT_EQ(std::string::npos, first->find("secret"));
    EXPECT_EQ(std::string::npos, first->find('\0'));

    EXPECT_EQ(PasswordCheck::Match, CheckPassword(*first, "secret"));
    EXPECT_EQ(PasswordCheck::Match, CheckPassword(*second, "secret"));
    EXPECT_EQ(PasswordCheck::Mismatch, CheckPassword(*first, "Secret"));
    EXPECT_EQ(PasswordCheck::Mismatch, CheckPassword(*first, ""));
    // Passing the stored hash itself as the candidate does not match, so a hash is never compared
    // literally as clear text.
    EXPECT_EQ(PasswordCheck::Mismatch, CheckPassword(*first, *first));

    const std::optional<std::string> empty = HashPassword("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(PasswordCheck::Match, CheckPassword(*empty, ""));
    EXPECT_EQ(PasswordCheck::Mismatch, CheckPassword(*empty, "x"));
}

TEST(PasswordHash, StoredTexts) {
    const std::string hash = *HashPassword("pw");
    struct Case {
        std::string stored;
        std::string candidate;
        PasswordCheck expected;
    };
    // Texts that are not hashes are compared exactly as clear text, so case and a trailing space
    // matter. A text that only resembles a hash, whether cut short, overlong or a bare prefix, is
    // a plain Mismatch.
    const Case cases[] = {
        {"plain", "plain", PasswordCheck::MatchClearText},
        {"plain", "Plain", PasswordCheck::MismatchClearText},
        {"plain", "plain ", PasswordCheck::MismatchClearText},
        {"", "", PasswordCheck::MatchClearText},
        {hash.substr(0, hash.size() - 4), "pw", PasswordCheck::Mismatch},  // damaged hash
        {hash + std::string(200, 'x'), "pw", PasswordCheck::Mismatch},     // too long to be a hash
        {"$argon2id$", "$argon2id$", PasswordCheck::Mismatch},             // hash prefix, no hash
    };
    for (const Case& test : cases) {
        // The trace keeps at most 30 characters of the stored text, which avoids printing the
        // 200-character tail.
        SCOPED_TRACE(test.stored.substr(0, 30) + " / " + test.candidate);
        const PasswordCheck check = CheckPassword(test.stored, test.candidate);
        EXPECT_EQ(test.expected, check);
        // IsMatch accepts both kinds of match. NeedsRewrite flags every clear-text result,
        // matching or not, so a stored clear text is marked for hashing.
        EXPECT_EQ(test.expected == PasswordCheck::MatchClearText || test.expected == PasswordCheck::Match,
                  IsMatch(check));
        EXPECT_EQ(test.expected == PasswordCheck::MatchClearText || test.expected == PasswordCheck::MismatchClearText,
                  NeedsRewrite(check));
    }
}

// A session's client that has closed its connection costs no hash: its password is not checked
// (and matches nothing); a clear text is still compared, and a password to be stored still hashed.
TEST(PasswordHash, NoHashIsComputedForAClientThatHasGone) {
    const std::optional<std::string> hash = HashPassword("pw");
    ASSERT_TRUE(hash);
    int ends[2] = {-1, -1};
    // Closing one end of a connected pair leaves ends[0] with a peer that has hung up.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[1]);
    {
        // PasswordClientScope ties this thread's checks to ends[0] for the block; because its peer
        // is closed, a hash check returns ClientGone without computing a hash.
        const PasswordClientScope client(0x0a000001, ends[0]);
        const PasswordCheck check = CheckPassword(*hash, "pw");
        EXPECT_EQ(PasswordCheck::ClientGone, check);
        EXPECT_FALSE(IsMatch(check));
        EXPECT_FALSE(NeedsRewrite(check));
        // Under the same scope, hashing a new password still succeeds and clear texts are still
        // compared.
        EXPECT_TRUE(HashPassword("pw"));
        EXPECT_EQ(PasswordCheck::MatchClearText, CheckPassword("plain", "plain"));
    }
    ::close(ends[0]);
    EXPECT_EQ(PasswordCheck::Match, CheckPassword(*hash, "pw")) << "the thread's client is the hub again";
}

// A password with an embedded NUL is refused: HashPassword returns no value instead of a hash.
TEST(PasswordHash, RefusesPasswordWithNul) { EXPECT_FALSE(HashPassword(std::string("a\0b", 3))); }

}  // namespace
}  // namespace platform
