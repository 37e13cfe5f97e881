// Where network namespaces cannot be built, the tests that need them are skipped on a developer's
// machine, and fail as root and under CI, naming what is missing.
#include "testing/NetworkNamespaces.h"
#include "testing/TempRoot.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

using testing_support::NetworkNamespaces;

// An environment variable set (or unset) for the life of the object, then as it was.
class Variable {
public:
    Variable(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(value);
    }
    ~Variable() { Set(m_old); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
        if (value)
            setenv(m_name.c_str(), value->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

// Here no ip tool is found: the PATH is an empty folder.
TEST(NetworkNamespaces, AMissingCapabilityFailsAsRootAndUnderCiAndIsSkippedOtherwise) {
    testing_support::TempRoot empty;
    const Variable path("PATH", empty.Path().string());
    std::string why = "not asked";
    {
        const Variable ci("CI", "true");
        EXPECT_NONFATAL_FAILURE(why = NetworkNamespaces::WhyUnavailable(), "they are not skipped");
        EXPECT_EQ(why, "") << "the test goes on, and fails where it builds its namespaces";
    }
    const Variable ci("CI", std::nullopt);
    if (geteuid() != 0) {
        EXPECT_EQ(NetworkNamespaces::WhyUnavailable(), "building network namespaces needs root");
        return;
    }
    EXPECT_NONFATAL_FAILURE(why = NetworkNamespaces::WhyUnavailable(),
                            "the ip tool with network namespace support is not available");
    EXPECT_EQ(why, "");
}

}  // namespace
