// The login password: default while missing, hashed at rest, case ignored, nobody in when unreadable.
#include "webconfig/LoginPassword.h"

#include "CapturedLog.h"
#include "platform/HashTurns.h"
#include "platform/PasswordHash.h"
#include "platform/Registry.h"
#include "testing/RegistryValues.h"
#include "testing/TempRoot.h"
#include "webconfig/Settings.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace webconfig {
namespace {

// Tests LoginPassword against a Login value written straight into the registry of a fresh
// temporary root. Each test gets its own root, captured log and password object, so stored values
// do not carry over between tests. Store writes the value with any registry type and raw bytes,
// and Stored reads it back as text. The cases cover the default while nothing is stored, a stored
// hash, clear text that is replaced by its hash on the first check, a client that has gone, and a
// value of the wrong type.
class LoginPasswordTest : public ::testing::Test {
protected:
    static void Store(std::uint32_t type, const std::string& bytes) {
        // The bytes go in exactly as given, so a REG_SZ value needs its own terminating NUL, which
        // the callers add.
        testing_support::SetRegRaw(kWebConfigKey, "Login", type, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    static std::string Stored() { return testing_support::StoredRegText(kWebConfigKey, "Login"); }

    // Declared before m_password, so the temporary root exists before the password object is built
    // and is destroyed after it.
    testing_support::TempRoot m_root;
    webconfig_testing::CapturedLog m_log;
    LoginPassword m_password;
};

TEST_F(LoginPasswordTest, TheDefaultStandsWhileNoneIsSetAndIsWarnedOfOnce) {
    // One warning and four checks together leave exactly one warning line in the log.
    m_password.WarnIfDefault(m_log);
    EXPECT_TRUE(m_password.IsAuthorized("Mureb", m_log));
    EXPECT_TRUE(m_password.IsAuthorized("mUREB", m_log));
    // A trailing space is refused, so the typed password is not trimmed.
    EXPECT_FALSE(m_password.IsAuthorized("Mureb ", m_log));
    EXPECT_FALSE(m_password.IsAuthorized("", m_log));
    EXPECT_EQ("Password not found in registry. Using default!\n", m_log.Text());
    EXPECT_EQ("", Stored()) << "the default is not written";
}

TEST_F(LoginPasswordTest, AHashIsCheckedWithoutRegardToCase) {
    Store(platform::REG_SZ, *platform::HashPassword("studio 7") + '\0');
    EXPECT_TRUE(m_password.IsAuthorized("Studio 7", m_log));
    EXPECT_FALSE(m_password.IsAuthorized("Mureb", m_log));
    EXPECT_FALSE(m_password.IsAuthorized("studio7", m_log));
}

// A log-in whose client closed its connection before its check is refused without costing a hash.
TEST_F(LoginPasswordTest, AClientThatHasGoneIsRefusedWithoutAHash) {
    Store(platform::REG_SZ, *platform::HashPassword("studio 7") + '\0');
    // Closing one end of the pair leaves ends[0] as a connection whose peer has already gone.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[1]);
    const platform::HashTurnFigures before = platform::CountHashTurns();
    {
        const platform::PasswordClientScope client(0x7f000001, ends[0]);
        EXPECT_FALSE(m_password.IsAuthorized("Studio 7", m_log));
    }
    ::close(ends[0]);
    // No hash was taken and one was counted as dropped, which is how the refusal skipped the
    // hashing work.
    EXPECT_EQ(platform::CountHashTurns().taken, before.taken);
    EXPECT_EQ(platform::CountHashTurns().dropped, before.dropped + 1);
}

TEST_F(LoginPasswordTest, AClearTextIsReplacedByItsHash) {
    // Length 7 keeps the terminating NUL that a REG_SZ value needs.
    Store(platform::REG_SZ, std::string("Secret\0", 7));
    EXPECT_TRUE(m_password.IsAuthorized("SECRET", m_log));
    EXPECT_TRUE(platform::IsPasswordHash(Stored())) << Stored();
    EXPECT_EQ(std::string::npos, Stored().find("ecret"));
    EXPECT_TRUE(m_password.IsAuthorized("secret", m_log));
    EXPECT_FALSE(m_password.IsAuthorized("Mureb", m_log));

    // A second clear text is rewritten as a hash even though the guess against it is wrong.
    Store(platform::REG_SZ, std::string("Other\0", 6));
    EXPECT_FALSE(m_password.IsAuthorized("wrong", m_log));
    EXPECT_TRUE(platform::IsPasswordHash(Stored())) << "rewritten after a wrong guess too";
    EXPECT_TRUE(m_password.IsAuthorized("OTHER", m_log));
}

TEST_F(LoginPasswordTest, AValueOfAnotherTypeAdmitsNobody) {
    // A REG_DWORD value of 1: with an unreadable value even the default password and the empty one
    // are refused.
    Store(platform::REG_DWORD, std::string("\1\0\0\0", 4));
    EXPECT_FALSE(m_password.IsAuthorized("Mureb", m_log));
    EXPECT_FALSE(m_password.IsAuthorized("", m_log));
    EXPECT_NE(std::string::npos, m_log.Text().find("nobody is let in"));
}

}  // namespace
}  // namespace webconfig
