// Password hashes: salted, verified, and clear texts still compared but marked for rewriting.
#include "platform/PasswordHash.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(PasswordHash, HashesAreSaltedAndVerify) {
    const std::optional<std::string> first = HashPassword("secret");
    const std::optional<std::string> second = HashPassword("secret");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(IsPasswordHash(*first));
    EXPECT_EQ(std::string::npos, first->find("secret"));
    EXPECT_EQ(std::string::npos, first->find('\0'));

    EXPECT_EQ(PasswordCheck::Match, CheckPassword(*first, "secret"));
    EXPECT_EQ(PasswordCheck::Match, CheckPassword(*second, "secret"));
    EXPECT_EQ(PasswordCheck::Mismatch, CheckPassword(*first, "Secret"));
    EXPECT_EQ(PasswordCheck::Mismatch, CheckPassword(*first, ""));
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
        SCOPED_TRACE(test.stored.substr(0, 30) + " / " + test.candidate);
        const PasswordCheck check = CheckPassword(test.stored, test.candidate);
        EXPECT_EQ(test.expected, check);
        EXPECT_EQ(test.expected == PasswordCheck::MatchClearText || test.expected == PasswordCheck::Match,
                  IsMatch(check));
        EXPECT_EQ(test.expected == PasswordCheck::MatchClearText || test.expected == PasswordCheck::MismatchClearText,
                  NeedsRewrite(check));
    }
}

TEST(PasswordHash, RefusesPasswordWithNul) { EXPECT_FALSE(HashPassword(std::string("a\0b", 3))); }

}  // namespace
}  // namespace platform
