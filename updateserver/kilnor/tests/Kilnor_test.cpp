// Tests of the kilnor program, run as the packed demonstration: the title
// and log on standard output, its pages, files and refusals over HTTP and
// FTP with curl, a silent connection, honest FTP clients beside an attacker
// that holds every place, a packed copy run alone in an empty folder, the
// read-me opener, a port already in use, a missing archive, and an orderly
// end on SIGTERM.
#include "updateserver/kilnor/KilnorApp.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/ChildProcess.h"
#include "testing/LoopbackPort.h"
#include "testing/TempRoot.h"
#include "updateserver/tests/ServerTestSupport.h"

namespace kilnor {
namespace {

namespace fs = std::filesystem;
using namespace updateserver_test;
using namespace std::chrono_literals;
using testing_support::ChildProcess;

// The packed demonstration program in the build tree. kDemoSource holds the files packed into it,
// which the tests compare byte for byte with what is served.
const std::string kDemo = std::string(TOVRA_BIN_DIR) + "/kilnor-demo";
const std::string kDemoSource = std::string(TOVRA_SOURCE_DIR) + "/updateserver/kilnor/demo";

// Each test gets its own temporary root, a running demonstration process, and the addresses read
// from its log.
class KilnorDemoTest : public ::testing::Test {
protected:
    // Starts the demonstration on free ports of 127.0.0.1 and reads its first lines.
    void StartDemo(const std::vector<std::string>& extra = {}, const std::string& program = kDemo) {
        m_ftpPort = testing_support::UnusedLoopbackPort();
        std::vector<std::string> command = {program,       "ftpport=" + std::to_string(m_ftpPort),
                                            "--http-port", std::to_string(testing_support::UnusedLoopbackPort()),
                                            "--bind",      "127.0.0.1"};
        command.insert(command.end(), extra.begin(), extra.end());
        m_debugLog = (m_root.Path() / "arc2.log").string();
        // ARC2 points the debug log into the temporary root; it is read only after the program has
        // ended.
        m_demo = std::make_unique<ChildProcess>(command, testing_support::ChildSetup{{}, {{"ARC2", m_debugLog}}});
        // The lines come in the order Run writes them: the archive's title, the FTP banner, the
        // ready line, then the read-me address.
        ASSERT_EQ(m_demo->ReadLine(10s), "Tovra Update Server 3.02 (demonstration)");
        ASSERT_EQ(m_demo->ReadLine(10s), "FTP Software Update Server v3.02");
        ASSERT_EQ(m_demo->ReadLine(10s), "FTP server ready on port " + std::to_string(m_ftpPort) + ".");
        const std::string readMe = m_demo->ReadLine(10s);
        const std::string prefix = "ReadMe (html): http://127.0.0.1:";
        ASSERT_EQ(readMe.substr(0, prefix.size()), prefix) << readMe;
        m_readMeUrl = readMe.substr(std::string("ReadMe (html): ").size());
        m_httpBase = m_readMeUrl.substr(0, m_readMeUrl.find("/www/"));
    }

    ProgramResult Curl(const std::vector<std::string>& arguments) {
        // -i puts the headers into the output, and --path-as-is sends dot segments unchanged so
        // the server sees them as written.
        std::vector<std::string> command = {"curl", "-sS", "-i", "--path-as-is", "--max-time", "10"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunProgram(command, 20s);
    }

    testing_support::TempRoot m_root;
    std::unique_ptr<ChildProcess> m_demo;
    uint16_t m_ftpPort = 0;
    std::string m_readMeUrl, m_httpBase, m_debugLog;
};

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Covers HTML pages with their expiry header, binary files without one, a missing file whose name
// is HTML-escaped in the answer, a posted form, hostile paths, and an active-mode FTP download.
TEST_F(KilnorDemoTest, ServesTheDemonstrationOverHttpAndFtp) {
    StartDemo();
    ProgramResult answer = Curl({m_readMeUrl});
    ASSERT_EQ(answer.status, 0) << answer.output;
    EXPECT_TRUE(Holds(answer.output, "HTTP/1.0 200 ok")) << answer.output;
    EXPECT_TRUE(Holds(answer.output, "Expires: Sunday, 26-Aug-01 06:00:00 GMT"));
    EXPECT_TRUE(Holds(answer.output, "<small>Web server 1.0.1</small>")) << answer.output;

    const std::string image = (m_root.Path() / "logo.png").string();
    answer = RunProgram({"curl", "-sS", "--max-time", "10", "-D", "-", "-o", image, m_httpBase + "/www/logo.png"}, 20s);
    ASSERT_EQ(answer.status, 0) << answer.output;
    EXPECT_TRUE(Holds(answer.output, "Content-type: image/png")) << answer.output;
    // Only the HTML page carries the expiry header.
    EXPECT_FALSE(Holds(answer.output, "Expires"));
    EXPECT_EQ(ReadFileText(image), ReadFileText(kDemoSource + "/www/logo.png"));

    answer = Curl({m_httpBase + "/www/manual.pdf"});
    EXPECT_TRUE(Holds(answer.output, "Content-type: application/pdf")) << answer.output;
    EXPECT_TRUE(Holds(answer.output, "%PDF-1.4"));

    answer = Curl({m_httpBase + "/www/%3Cb%3Emissing%3C/b%3E.htm"});
    EXPECT_TRUE(Holds(answer.output, "HTTP/1.0 404 File not found")) << answer.output;
    // The encoded angle brackets come back escaped, so the name cannot add markup to the error
    // page.
    EXPECT_TRUE(Holds(answer.output, "File 'www/&lt;b&gt;missing&lt;/b&gt;.htm' not found!")) << answer.output;

    // The form's fields show up decoded in the debug log, with '+' becoming a space and %26
    // becoming '&', checked after termination.
    answer = Curl({"-d", "name=Anna+Lee&studio=B%262", m_readMeUrl});
    EXPECT_TRUE(Holds(answer.output, "Web server 1.0.1")) << answer.output;

    for (const char* hostile :
         {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/www/..%5c..%5cversion.txt", "/www/%00.htm"}) {
        answer = Curl({m_httpBase + hostile});
        EXPECT_TRUE(Holds(answer.output, "HTTP/1.0 404 File not found")) << hostile << answer.output;
        EXPECT_FALSE(Holds(answer.output, "root:")) << hostile;
    }

    const std::string firmware = (m_root.Path() / "fw.bin").string();
    // "--ftp-port -" makes curl use active mode on its control connection's address, the only mode
    // the server offers according to its usage text.
    answer = RunProgram({"curl", "-sS", "--ftp-port", "-", "--max-time", "10", "-o", firmware,
                         "ftp://127.0.0.1:" + std::to_string(m_ftpPort) + "/firmware/tovra-board-3.02.bin"},
                        20s);
    ASSERT_EQ(answer.status, 0) << answer.output;
    EXPECT_EQ(ReadFileText(firmware), ReadFileText(kDemoSource + "/firmware/tovra-board-3.02.bin"));
    // The client's first command is said (curl takes the greeting as a log-in); the others are counted.
    EXPECT_FALSE(m_demo->WaitForLineStartingWith("127.0.0.1: PWD", 5s).empty());

    // Exit status 0 is what Run returns after an orderly stop.
    EXPECT_EQ(m_demo->Terminate(10s), 0);
    const std::string debugLog = ReadFileText(m_debugLog);
    EXPECT_TRUE(Holds(debugLog, "'name'='Anna Lee'")) << debugLog;
    EXPECT_TRUE(Holds(debugLog, "'studio'='B&2'"));
    EXPECT_TRUE(Holds(debugLog, "Start HTTP Server. Root path=''"));
}

// A silent HTTP connection holds up no other client: the read-me page comes while the silent
// connection is still open.
TEST_F(KilnorDemoTest, ASilentConnectionHoldsUpNoOtherClient) {
    StartDemo();
    // The HTTP port is the number after the last colon of the base address.
    const uint16_t httpPort = static_cast<uint16_t>(std::stoi(m_httpBase.substr(m_httpBase.rfind(':') + 1)));
    LineClient silent(httpPort);
    ASSERT_TRUE(silent.IsConnected());
    const ProgramResult answer = Curl({m_readMeUrl});
    EXPECT_TRUE(Holds(answer.output, "Web server 1.0.1")) << answer.output;
    // A false result means the silent connection was still open after the page had been served.
    EXPECT_FALSE(silent.WaitForClose(10ms)) << "the silent connection was closed before the page was sent";
    EXPECT_EQ(m_demo->Terminate(10s), 0);
}

// The program's FTP places (its settings' default).
constexpr uint32_t kFtpPlaces = 64;

// The running program's FTP server while an attacker holds every place from 2, 4 and 8 addresses
// and reopens each connection that gives way from a fresh address: a legitimate client logs in.
TEST_F(KilnorDemoTest, AnFtpClientLogsInWhileAFewAddressesHoldEveryPlaceAndReopenFromFreshOnes) {
    StartDemo();
    // One figure per number of holding addresses; every try is expected to log in at each count,
    // and the counts are kept as test properties.
    for (const testing_support::SHeldFigures& figure :
         testing_support::LogInsWhileEveryPlaceIsHeld(FtpUnderAttack(m_ftpPort, kFtpPlaces, nullptr))) {
        RecordProperty("LogInsWith" + std::to_string(figure.addresses) + "Addresses", figure.loggedIn);
        RecordProperty("RefusalsWith" + std::to_string(figure.addresses) + "Addresses", figure.refusals);
        EXPECT_EQ(figure.loggedIn, testing_support::kTries) << figure.addresses << " holding addresses";
    }
    EXPECT_EQ(m_demo->Terminate(10s), 0);
}

// Two FTP clients behind one address log in once a second each while the attack holds every place.
TEST_F(KilnorDemoTest, TwoFtpClientsBehindOneAddressBothLogInEachTimeWhileEveryPlaceIsHeld) {
    StartDemo();
    const testing_support::SHeldFigures pair = testing_support::HonestPairLogIns(
        FtpUnderAttack(m_ftpPort, kFtpPlaces, nullptr), testing_support::kPairRounds);
    RecordProperty("PairLogIns", pair.loggedIn);
    RecordProperty("PairRefusals", pair.refusals);
    // Both clients log in in every round.
    EXPECT_EQ(pair.loggedIn, 2 * testing_support::kPairRounds);
    EXPECT_EQ(m_demo->Terminate(10s), 0);
}

// The packed server is one file: copied alone into an empty folder, away from the build tree and
// its libraries, it starts and serves a download.
TEST_F(KilnorDemoTest, APackedServerCopiedAloneIntoAnEmptyFolderServesADownload) {
    // The copy has nothing beside it, so it can only serve from the archive inside its own file.
    const fs::path alone = m_root.Path() / "empty" / "kilnor-demo";
    fs::create_directories(alone.parent_path());
    fs::copy_file(kDemo, alone);
    StartDemo({}, alone.string());
    const std::string firmware = (m_root.Path() / "fw.bin").string();
    const ProgramResult answer = RunProgram(
        {"curl", "-sS", "--ftp-port", "-", "--max-time", "10", "-o", firmware,
         "ftp://127.0.0.1:" + std::to_string(m_ftpPort) + "/firmware/tovra-board-3.02.bin"},
        20s);
    ASSERT_EQ(answer.status, 0) << answer.output;
    EXPECT_EQ(ReadFileText(firmware), ReadFileText(kDemoSource + "/firmware/tovra-board-3.02.bin"));
    EXPECT_EQ(m_demo->Terminate(10s), 0);
}

TEST_F(KilnorDemoTest, SecondServerOnTheSamePortSaysSoAndFails) {
    StartDemo();
    // The shell merges stderr into the captured output so the error message can be checked. The
    // second instance must exit with 1.
    const ProgramResult second = RunProgram(
        {"sh", "-c", kDemo + " --ftp-port " + std::to_string(m_ftpPort) + " --bind 127.0.0.1 2>&1"}, 20s);
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_TRUE(Holds(second.output, "Unable to open server! (port may be in use)")) << second.output;
    EXPECT_EQ(m_demo->Terminate(10s), 0);
}

TEST_F(KilnorDemoTest, ReadMeIsOpenedWithTheConfiguredProgram) {
    const fs::path opener = m_root.Path() / "opener";
    const fs::path record = m_root.Path() / "opened";
    // The opener writes its first argument to the record file, which shows what kilnor asked it to
    // open.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << "'\n";
    // owner_all includes execute permission, which the opener needs to run as a program.
    fs::permissions(opener, fs::perms::owner_all);
    StartDemo({"--readme", "--open-with", opener.string()});
    std::string opened;
    // Polls up to 500 times at 10 ms, about five seconds, because StartDemo can return before the
    // opener has written the record.
    for (int i = 0; i < 500 && opened.empty(); ++i) {
        opened = ReadFileText(record.string());
        if (opened.empty())
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(opened, m_readMeUrl);
    EXPECT_EQ(m_demo->Terminate(10s), 0);
}

TEST(KilnorTest, ProgramWithoutAnArchiveSaysSoAndFails) {
    // The plain kilnor has no appended archive, so it exits with 1 and the reader's reason
    // contains "no archive".
    const ProgramResult bare = RunProgram({"sh", "-c", std::string(TOVRA_BIN_DIR) + "/kilnor --ftp-port 2121 2>&1"},
                                          20s);
    EXPECT_EQ(bare.status, 1);
    EXPECT_TRUE(Holds(bare.output, "Unable to open archive!")) << bare.output;
    EXPECT_TRUE(Holds(bare.output, "no archive")) << bare.output;
    const ProgramResult version = RunProgram({kDemo, "--version"}, 20s);
    EXPECT_EQ(version.status, 0);
    // The first 33 characters are the first line of kAboutText with its newline.
    EXPECT_EQ(version.output.substr(0, 33), "Software Update FTP Server v3.02\n");
    const ProgramResult wrong = RunProgram({"sh", "-c", kDemo + " ftpport=none 2>&1"}, 20s);
    // A bad embedded port gives exit status 2.
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(Holds(wrong.output, "ftpport= needs a port from 1 to 65535, not 'none'")) << wrong.output;
}

// Run is called in this process with stop already set, so it returns as soon as the FTP server
// starts. Without www\index.htm and without --readme, the only extra line is the PDF manual's
// notice.
TEST(KilnorTest, ArchiveWithoutPagesStartsNoWebServer) {
    TestArchive archive(ArchiveFiles{{"version.txt", "Firmware only"}, {"pdf\\index.pdf", "%PDF-1.4 manual"}});
    std::atomic<bool> stop{true};
    std::ostringstream out, err;
    const uint16_t port = testing_support::UnusedLoopbackPort();
    EXPECT_EQ(
        kilnor::Run({"--archive", archive.ArchivePath(), "--ftp-port", std::to_string(port), "--bind", "127.0.0.1"},
                    out, err, stop),
        0)
        << err.str();
    EXPECT_EQ(out.str(), "Firmware only\nFTP Software Update Server v3.02\nFTP server ready on port " +
                             std::to_string(port) + ".\nReadMe (pdf): pdf\\index.pdf, opened with --readme\n");
}

}  // namespace
}  // namespace kilnor
