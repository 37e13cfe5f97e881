// The login password: default while missing, hashed at rest, case ignored, nobody in when unreadable.
#include "webconfig/LoginPassword.h"

#include "platform/PasswordHash.h"
#include "platform/Registry.h"
#include "testing/TempRoot.h"
#include "webconfig/Settings.h"
#include "webconfig/WebLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace webconfig {
namespace {

class LoginPasswordTest : public ::testing::Test {
protected:
    LoginPasswordTest() { m_log.SetConsole(m_trace); }
    ~LoginPasswordTest() override { std::fclose(m_trace); }

    void Store(std::uint32_t type, const std::string& bytes) {
        platform::HKEY key = 0;
        ASSERT_EQ(platform::kRegSuccess, platform::CreateRegKey(platform::HKEY_LOCAL_MACHINE, kWebConfigKey,
                                                                platform::KEY_ALL_ACCESS, &key, nullptr));
        ASSERT_EQ(platform::kRegSuccess,
                  platform::SetRegValue(key, "Login", type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                        static_cast<std::uint32_t>(bytes.size())));
        platform::CloseRegKey(key);
    }

    std::string Stored() {
        platform::HKEY key = 0;
        platform::RegValue value;
        if (platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, kWebConfigKey, platform::KEY_READ, &key) ==
            platform::kRegSuccess) {
            (void)platform::ReadRegValue(key, "Login", &value);
            platform::CloseRegKey(key);
        }
        std::string text(value.data.begin(), value.data.end());
        return text.substr(0, text.find('\0'));
    }

    std::string Trace() {
        std::fflush(m_trace);
        std::rewind(m_trace);
        std::string text;
        for (int c; (c = std::fgetc(m_trace)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

    testing_support::TempRoot m_root;
    std::FILE* m_trace = std::tmpfile();
    WebLog m_log;
    LoginPassword m_password;
};

TEST_F(LoginPasswordTest, TheDefaultStandsWhileNoneIsSetAndIsWarnedOfOnce) {
    m_password.WarnIfDefault(m_log);
    EXPECT_TRUE(m_password.IsAuthorized("Mureb", m_log));
    EXPECT_TRUE(m_password.IsAuthorized("mUREB", m_log));
    EXPECT_FALSE(m_password.IsAuthorized("Mureb ", m_log));
    EXPECT_FALSE(m_password.IsAuthorized("", m_log));
    EXPECT_EQ("Password not found in registry. Using default!\n", Trace());
    EXPECT_EQ("", Stored()) << "the default is not written";
}

TEST_F(LoginPasswordTest, AHashIsCheckedWithoutRegardToCase) {
    Store(platform::REG_SZ, *platform::HashPassword("studio 7") + '\0');
    EXPECT_TRUE(m_password.IsAuthorized("Studio 7", m_log));
    EXPECT_FALSE(m_password.IsAuthorized("Mureb", m_log));
    EXPECT_FALSE(m_password.IsAuthorized("studio7", m_log));
}

TEST_F(LoginPasswordTest, AClearTextIsReplacedByItsHash) {
    Store(platform::REG_SZ, std::string("Secret\0", 7));
    EXPECT_TRUE(m_password.IsAuthorized("SECRET", m_log));
    EXPECT_TRUE(platform::IsPasswordHash(Stored())) << Stored();
    EXPECT_EQ(std::string::npos, Stored().find("ecret"));
    EXPECT_TRUE(m_password.IsAuthorized("secret", m_log));
    EXPECT_FALSE(m_password.IsAuthorized("Mureb", m_log));

    Store(platform::REG_SZ, std::string("Other\0", 6));
    EXPECT_FALSE(m_password.IsAuthorized("wrong", m_log));
    EXPECT_TRUE(platform::IsPasswordHash(Stored())) << "rewritten after a wrong guess too";
    EXPECT_TRUE(m_password.IsAuthorized("OTHER", m_log));
}

TEST_F(LoginPasswordTest, AValueOfAnotherTypeAdmitsNobody) {
    Store(platform::REG_DWORD, std::string("\1\0\0\0", 4));
    EXPECT_FALSE(m_password.IsAuthorized("Mureb", m_log));
    EXPECT_FALSE(m_password.IsAuthorized("", m_log));
    EXPECT_NE(std::string::npos, Trace().find("nobody is let in"));
}

}  // namespace
}  // namespace webconfig
