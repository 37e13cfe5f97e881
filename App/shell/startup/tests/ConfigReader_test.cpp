// The configuration reader on whole files: where the host section stops and what ends it, the
// body's studios, desks, phone lines and ports, overlong lines and a last line without its line
// end.
#include "shell/startup/ConfigReader.h"

#include "HubAudio/AudioManagers.h"
#include "calls/Studio.h"
#include "calls/tests/CallsTestSupport.h"
#include "directors/Directors.h"
#include "objects/interfaces/PhoneNumber.h"
#include "shell/startup/HubConfiguration.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The reader takes m_configuration by reference, so m_configuration must stay declared before
// m_reader; each parse step writes into that configuration, and the tests read the results back
// from it.
class ConfigReaderTest : public calls_test::CallsFixture {
protected:
    void SetUp() override {
        CallsFixture::SetUp();
        InstallDirectors();
        // The configuration gets a device index from the remote connection manager before any test
        // opens or parses a file.
        m_configuration.m_deviceIndex = m_audioManagers.GetRemoteConMan().AllocDevice();
    }
    void TearDown() override {
        // The configuration's objects are released on the pump before the directors are removed,
        // the reverse of SetUp's order.
        OnPump([&] { m_configuration.ReleaseObjects(); });
        RemoveDirectors();
        CallsFixture::TearDown();
    }

    // Writes the text as the configuration file and opens it.
    void Open(const std::string& text) {
        // Every test reuses the same file name in its own temporary root. The binary stream keeps
        // each "\n" exactly as written, and the temporary stream is flushed and closed before the
        // reader opens the file.
        const std::filesystem::path path = m_root.Path() / "hub.cfg";
        std::ofstream(path, std::ios::binary) << text;
        ASSERT_TRUE(m_reader.SetFileName(path.c_str()));
        ASSERT_TRUE(m_reader.Open());
    }
    void ParseBody() {
        // ParseConfig runs on the pump, so the studios, desks and lines it makes are built there.
        OnPump([&] { EXPECT_TRUE(m_reader.ParseConfig()); });
    }
    // at() throws on an index past the studios read, so a missing studio fails the test instead of
    // reading past the list.
    CStudio* Studio(size_t index) { return static_cast<CStudio*>(m_configuration.m_studios.at(index).GetBody()); }
    std::string StudioName(size_t index) { return static_cast<const char*>(Studio(index)->GetName()); }

    testing_support::TempRoot m_root;
    // Made for each test, as the hub's start-up makes them; the objects after them register there.
    CAudioManagers m_audioManagers;
    CHubConfiguration m_configuration;
    CConfigReader m_reader{m_configuration};
};

// The comment line is skipped and H, B and A are each taken once. After the third kind the host
// section ends, so the S line is left for ParseBody.
TEST_F(ConfigReaderTest, TheHostSectionStopsOnceEachKindIsSeen) {
    Open("; comment\nH,7\nB,7100\nA,8200\nS,After,x,0,{S1}\n");
    ASSERT_TRUE(m_reader.ParseHostInfo());
    EXPECT_EQ(7u, m_configuration.m_hostId);
    EXPECT_EQ(7100, m_configuration.m_basePort);
    EXPECT_EQ(8200, m_configuration.m_advertisePort);
    ParseBody();
    ASSERT_EQ(1u, m_configuration.m_studios.size()) << "the body goes on after the third host line";
    EXPECT_EQ("After", StudioName(0));
}

TEST_F(ConfigReaderTest, AnUnexpectedLineOrABadValueInTheHostSection) {
    struct Case {
        const char* text;
        bool parsed;
        uint32_t hostId;
        uint16_t basePort;
    };
    // Traced: an unexpected X line fails at once and leaves the defaults. B,65530 and H,0 are not
    // taken, but H,9 is. H,3 is read without its line end. An empty file parses with the defaults.
    const Case cases[] = {
        {"X,1\nH,7\n", false, CHubConfiguration::kDefaultHostId, CHubConfiguration::kDefaultBasePort},
        {"B,65530\nH,0\nH,9\n", true, 9, CHubConfiguration::kDefaultBasePort},
        {"H,3", true, 3, CHubConfiguration::kDefaultBasePort},
        {"", true, CHubConfiguration::kDefaultHostId, CHubConfiguration::kDefaultBasePort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh configuration and reader for each case keep one case's values out of the next.
        CHubConfiguration configuration;
        CConfigReader reader(configuration);
        const std::filesystem::path path = m_root.Path() / "host.cfg";
        std::ofstream(path, std::ios::binary) << c.text;
        ASSERT_TRUE(reader.SetFileName(path.c_str()));
        ASSERT_TRUE(reader.Open());
        EXPECT_EQ(c.parsed, reader.ParseHostInfo());
        EXPECT_EQ(c.hostId, configuration.m_hostId);
        EXPECT_EQ(c.basePort, configuration.m_basePort);
    }
}

TEST_F(ConfigReaderTest, TheBodyMakesStudiosDesksAndLines) {
    // A studio line of over 1100 characters must not yield a studio; only Studio1 and Last are
    // expected.
    const std::string overlong = "S," + std::string(1100, 'L') + ",x,0,{S1}\n";
    Open(
        "H,1\nB,7000\nA,8100\n"
        "D,Early,Studio1,,Prod0,P\n"
        "S,Studio1,x,2,pw,{S201,,H202}\n"
        "D,Desk1,Studio1,pw,Prod1,P\n"
        "D,Desk3,Studio1,wrong,Prod3,P\n"
        "D,Desk2,Studio1,,Prod2,X\n"
        "P,301,302\nP,abc\nV,0\nR,Elsewhere\nN\nT 1a\n" +
        overlong + "S,Last,x,0,{S1}");
    ASSERT_TRUE(m_reader.ParseHostInfo());
    ParseBody();

    ASSERT_EQ(2u, m_configuration.m_studios.size());
    EXPECT_EQ("Studio1", StudioName(0));
    EXPECT_EQ("Last", StudioName(1)) << "a last line without its line end is read";
    CStudio* studio = Studio(0);
    // The {S201,,H202} list makes slot 0 an S number that can be made busy. Slot 1 is empty, so
    // GetPhoneNumber fails for it. Slot 2 is an H number that cannot be made busy.
    EXPECT_EQ(2, studio->GetHybridCount());
    EXPECT_TRUE(studio->CheckPassword("pw"));
    EXPECT_EQ(2u, m_configuration.m_hybrids.size());
    CPhoneNumber number;
    bool cannotMakeBusy = false;
    ASSERT_TRUE(studio->GetPhoneNumber(0, number, &cannotMakeBusy));
    EXPECT_STREQ("201", static_cast<const char*>(number.GetPlain()));
    EXPECT_FALSE(cannotMakeBusy);
    EXPECT_FALSE(studio->GetPhoneNumber(1, number, nullptr));
    ASSERT_TRUE(studio->GetPhoneNumber(2, number, &cannotMakeBusy));
    EXPECT_STREQ("202", static_cast<const char*>(number.GetPlain()));
    EXPECT_TRUE(cannotMakeBusy);

    // Desk1 and Desk3 are kept. Early comes before Studio1 exists, and Desk2 has mode X.
    ASSERT_EQ(2u, m_configuration.m_desks.size()) << "a desk before its studio and a bad mode are ignored";
    EXPECT_EQ("Desk1", m_configuration.m_desks[0].name);
    ASSERT_EQ(1, studio->GetDirectorCount()) << "a wrong password leaves the desk without a director";
    EXPECT_STREQ("Prod1", static_cast<const char*>(studio->GetDirectorName(0)));
    EXPECT_TRUE(studio->IsDirectorProducer(0));

    ASSERT_EQ(2u, m_configuration.m_configuredLines.size());
    // P,301,302 gives a line with two directory numbers; the second line has one.
    EXPECT_EQ(2, PhoneLineOf(m_configuration.m_configuredLines[0])->GetDirectoryNumberCount());
    EXPECT_EQ(1, PhoneLineOf(m_configuration.m_configuredLines[1])->GetDirectoryNumberCount());
    EXPECT_EQ(0u, m_configuration.m_apPort);
    EXPECT_FALSE(m_configuration.m_bSimulatedLines) << "an N line clears the flag";
}

TEST_F(ConfigReaderTest, ReadingWithoutAnOpenFileFails) {
    EXPECT_FALSE(m_reader.ParseHostInfo());
    EXPECT_FALSE(m_reader.ParseConfig());
    // A name of exactly kMaxFileName characters is refused.
    EXPECT_FALSE(m_reader.SetFileName(std::string(CConfigReader::kMaxFileName, 'f').c_str()));
    // SetFileName accepts a path that does not exist; only Open fails on it.
    ASSERT_TRUE(m_reader.SetFileName((m_root.Path() / "missing.cfg").c_str()));
    EXPECT_FALSE(m_reader.Open());
}

}  // namespace
