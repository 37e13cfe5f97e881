// Tests of the FTP server over a packed archive: its replies to every kind of
// command, the refusals of hostile commands, transfers to real clients (curl
// in active mode, Python's ftplib), and that slow or idle clients hold up
// nobody else.
#include "updateserver/ftp/FtpServer.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "platform/Clock.h"
#include "updateserver/tests/ServerTestSupport.h"

namespace updateserver {
namespace {

using namespace updateserver_test;
using namespace std::chrono_literals;

constexpr char kGreeting[] = "230 Orvik FTP Server v3.02";
constexpr char kRefused[] = "421 Too many connections, try again later";
// A second loopback address, for a client other than the one under test.
constexpr uint32_t kOtherLoopback = 0x7F000002;

std::string BigContent(size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += "block " + std::to_string(i * 2654435761u % 1000003) + "\n";
    text.resize(size);
    return text;
}

const ArchiveFiles& Files() {
    static const ArchiveFiles files = {
        {"version.txt", "Tovra update server 3.02"},
        {"pub\\Tovra\\updates\\fw.bin", BigContent(300000)},
        {"pub\\readme.txt", "read me"},
        {"installer\\setup.exe", std::string(5000, '\x7f')},
        {"big.bin", BigContent(8 << 20)},
    };
    return files;
}

class FtpServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_archive = new TestArchive(Files()); }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }

    void StartServer(FtpSettings settings = {}) {
        settings.bindAddress = kLoopback;
        m_port = StartOnFreePort([&](uint16_t port) {
            settings.port = port;
            m_server = std::make_unique<FtpServer>(s_archive->Reader(), m_log, settings);
            return m_server->Start();
        });
        ASSERT_NE(m_port, 0);
    }

    // A client past the greeting, from the given loopback address.
    std::unique_ptr<LineClient> Connect(uint32_t fromAddress = kLoopback) {
        auto client = std::make_unique<LineClient>(m_port, fromAddress);
        EXPECT_TRUE(client->IsConnected());
        EXPECT_EQ(client->ReadLine(), kGreeting);
        return client;
    }

    std::string Ask(LineClient& client, const std::string& line) {
        client.Send(line + "\r\n");
        return client.ReadLine();
    }

    std::string Url(const std::string& path) const { return "ftp://127.0.0.1:" + std::to_string(m_port) + path; }

    static TestArchive* s_archive;
    // Declared first, so that the server's threads end before the clock goes.
    platform::FakeClock m_clock;
    std::optional<platform::ScopedClock> m_fakeTime;  // set by the tests that move time
    RecordingLog m_log;
    std::unique_ptr<FtpServer> m_server;
    uint16_t m_port = 0;
};

TestArchive* FtpServerTest::s_archive = nullptr;

// A listening socket on loopback that a test names with PORT.
class DataListener {
public:
    DataListener() : m_socket(platform::OpenSocket(platform::SocketKind::Stream)) {
        // A small window, so that a connection nobody reads stalls soon.
        EXPECT_EQ(platform::SetReceiveBufferSize(m_socket, 4096), 0);
        EXPECT_EQ(platform::BindSocket(m_socket, platform::MakeSockAddrIn(kLoopback, 0)), 0);
        EXPECT_EQ(platform::ListenSocket(m_socket, 1), 0);
        platform::SockAddrIn local;
        EXPECT_EQ(platform::GetLocalAddress(m_socket, &local), 0);
        m_port = platform::NetToHost16(local.port);
    }
    ~DataListener() { platform::CloseSocket(m_socket); }

    std::string PortCommand() const {
        return "PORT 127,0,0,1," + std::to_string(m_port / 256) + "," + std::to_string(m_port % 256);
    }
    // Accepts the server's connection and reads it to its end.
    std::string AcceptAndRead() {
        if (platform::WaitReadable(m_socket, 10000) != 1)
            return "<no connection>";
        const platform::SocketHandle data = platform::AcceptSocket(m_socket, nullptr);
        std::string content;
        char buffer[65536];
        while (platform::WaitReadable(data, 10000) == 1) {
            const int count = platform::ReceiveBytes(data, buffer, sizeof buffer);
            if (count <= 0)
                break;
            content.append(buffer, static_cast<size_t>(count));
        }
        platform::CloseSocket(data);
        return content;
    }

private:
    platform::SocketHandle m_socket;
    uint16_t m_port = 0;
};

TEST_F(FtpServerTest, AnswersEveryKindOfCommand) {
    StartServer();
    auto client = Connect();
    const std::vector<std::pair<std::string, std::string>> exchanges = {
        {"user anonymous", "331 anonymous access allowed, send email address as PASS"},
        {"PASS guest@example", "230 logon successful"},
        {"TYPE I", "250 command successful"},
        {"NOOP", "250 command successful"},
        {"PWD", "257 \"/\" is current directory"},
        {"CWD pub/Tovra/updates", "250 command successful"},
        {"PWD", "257 \"/pub/Tovra/updates\" is current directory"},
        {"CDUP", "250 command successful"},
        {"PWD", "257 \"/pub/Tovra\" is current directory"},
        {"CWD /", "250 command successful"},
        {"CDUP", "550 CDUP failed, path not found"},
        {"CWD version.txt", "550 CWD failed, path not found"},
        {"CWD ../..", "550 CWD failed, path not found"},
        {"CWD nowhere", "550 CWD failed, path not found"},
        {"CWD", "501 Syntax error, argument missing"},
        {"RETR", "501 Syntax error, argument missing"},
        {"STOR evil.bin", "502 Command not implemented"},
        {"DELE version.txt", "502 Command not implemented"},
        {"PASV", "502 Command not implemented"},
        {"XYZ", "502 Command 'XYZ' not implemented"},
        {"EPRT |1|127.0.0.1|5000|", "502 Command 'EPRT' not implemented"},
        {"PORT 10,0,0,9,4,1", "500 PORT refused, the data address must be the client's own"},
        {"PORT 127,0,0,1,4", "501 Syntax error in PORT argument"},
        {"PORT", "501 Syntax error in PORT argument"},
    };
    for (const auto& [command, reply] : exchanges)
        EXPECT_EQ(Ask(*client, command), reply) << command;
    EXPECT_EQ(Ask(*client, "HELP"), "214-The following commands are implemented");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(client->ReadLine().substr(0, 5), "     ");
    EXPECT_EQ(client->ReadLine(), "214  HELP command successful");
    EXPECT_EQ(Ask(*client, "QUIT"), "221 Good bye.");
    EXPECT_TRUE(client->WaitForClose());
    EXPECT_TRUE(m_log.Contains("127.0.0.1: Connect!"));
    EXPECT_TRUE(m_log.Contains("127.0.0.1: PASS ****"));
    EXPECT_FALSE(m_log.Contains("guest@example"));
    EXPECT_TRUE(m_log.Contains("127.0.0.1: CWD(nowhere) failed!"));
    EXPECT_TRUE(m_log.Contains("PORT to 10.0.0.9:1025 refused"));
}

TEST_F(FtpServerTest, ListsAndRetrievesOverTheDataPort) {
    StartServer();
    auto client = Connect();
    DataListener listener;
    EXPECT_EQ(Ask(*client, listener.PortCommand()), "250 command successful");
    EXPECT_EQ(Ask(*client, "LIST"), "150 Opening ASCII mode data connection");
    EXPECT_EQ(listener.AcceptAndRead(),
              "-r-xr-xr--   1 owner    group              24 Apr 22 23:56 version.txt\r\n"
              "dr-xr-xr--   1 owner    group               0 Apr 22 23:56 pub\r\n"
              "dr-xr-xr--   1 owner    group               0 Apr 22 23:56 installer\r\n"
              "-r-xr-xr--   1 owner    group         8388608 Apr 22 23:56 big.bin\r\n");
    EXPECT_EQ(client->ReadLine(), "226 Transfer complete.");
    EXPECT_EQ(Ask(*client, "CWD pub"), "250 command successful");
    EXPECT_EQ(Ask(*client, "NLST"), "150 Opening ASCII mode data connection");
    EXPECT_EQ(listener.AcceptAndRead(), "Tovra\r\nreadme.txt\r\n");
    EXPECT_EQ(client->ReadLine(), "226 Transfer complete.");
    // The compressed entry goes out inflated.
    EXPECT_EQ(Ask(*client, "RETR Tovra/updates/fw.bin"), "150 RETR command started");
    EXPECT_EQ(listener.AcceptAndRead(), Files()[1].second);
    EXPECT_EQ(client->ReadLine(), "226 Transfer complete.");
    EXPECT_EQ(Ask(*client, "RETR missing.bin"), "150 RETR command started");
    EXPECT_EQ(client->ReadLine(), "550 RETR failed");
    EXPECT_EQ(Ask(*client, "RETR ../../../etc/passwd"), "150 RETR command started");
    EXPECT_EQ(client->ReadLine(), "550 RETR failed");
    EXPECT_TRUE(m_log.Contains("127.0.0.1: Unable to open file 'missing.bin'"));
}

TEST_F(FtpServerTest, FailedDataConnectionsEndWithAFailureReply) {
    FtpSettings settings;
    settings.dataTimeoutMs = 300;
    StartServer(settings);
    auto client = Connect();
    // No PORT yet: nothing to connect to.
    EXPECT_EQ(Ask(*client, "RETR version.txt"), "150 RETR command started");
    EXPECT_EQ(client->ReadLine(), "550 RETR failed");
    EXPECT_EQ(Ask(*client, "LIST"), "150 Opening ASCII mode data connection");
    EXPECT_EQ(client->ReadLine(), "425 Unable to connect to data port");
    // A port where nobody listens.
    {
        DataListener gone;
        EXPECT_EQ(Ask(*client, gone.PortCommand()), "250 command successful");
    }
    EXPECT_EQ(Ask(*client, "RETR version.txt"), "150 RETR command started");
    EXPECT_EQ(client->ReadLine(), "550 RETR failed");
    EXPECT_TRUE(m_log.Contains("Unable to connect to data port 127.0.0.1:"));
    // A data port that accepts but never reads: the transfer stalls and fails
    // within the data time-out, and the control connection still answers.
    DataListener stalled;
    EXPECT_EQ(Ask(*client, stalled.PortCommand()), "250 command successful");
    EXPECT_EQ(Ask(*client, "RETR big.bin"), "150 RETR command started");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client->ReadLine(), "550 RETR failed");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(Ask(*client, "NOOP"), "250 command successful");
}

TEST_F(FtpServerTest, IdleClientIsToldAndClosed) {
    FtpSettings settings;
    settings.idleTimeoutMs = 100;
    StartServer(settings);
    auto client = Connect();
    EXPECT_EQ(client->ReadLine(), "221 Timeout while waiting for client request Good bye.");
    EXPECT_TRUE(client->WaitForClose());
    EXPECT_TRUE(m_log.Contains("127.0.0.1: Timeout while waiting for client request"));
}

TEST_F(FtpServerTest, AConnectionNotLoggedInWithin30sIsClosed) {
    m_fakeTime.emplace(m_clock);
    StartServer();
    auto silent = Connect();
    auto userOnly = Connect();
    EXPECT_EQ(Ask(*userOnly, "USER anonymous"), "331 anonymous access allowed, send email address as PASS");
    auto loggedIn = Connect();
    EXPECT_EQ(Ask(*loggedIn, "USER anonymous"), "331 anonymous access allowed, send email address as PASS");
    EXPECT_EQ(Ask(*loggedIn, "PASS guest@"), "230 logon successful");
    m_clock.Advance(29999);
    // Requests do not put the log-in deadline off.
    EXPECT_EQ(Ask(*silent, "NOOP"), "250 command successful");
    m_clock.Advance(1);
    for (LineClient* late : {silent.get(), userOnly.get()}) {
        EXPECT_EQ(late->ReadLine(), "421 Timeout while waiting for log-in");
        EXPECT_TRUE(late->WaitForClose());
    }
    EXPECT_TRUE(m_log.Contains("127.0.0.1: Timeout while waiting for log-in"));
    // A client that logged in keeps its place until the idle time-out.
    EXPECT_EQ(Ask(*loggedIn, "NOOP"), "250 command successful");
    m_clock.Advance(600000);
    EXPECT_EQ(loggedIn->ReadLine(), "221 Timeout while waiting for client request Good bye.");
    EXPECT_TRUE(loggedIn->WaitForClose());
}

TEST_F(FtpServerTest, OneAddressHoldsAQuarterOfThePlacesBeforeLogIn) {
    StartServer();
    // 100 silent connections from one address: 16 of the 64 places are theirs.
    std::vector<std::unique_ptr<LineClient>> silent;
    size_t greeted = 0;
    for (int i = 0; i < 100; ++i) {
        silent.push_back(std::make_unique<LineClient>(m_port, kLoopback));
        const std::string line = silent.back()->ReadLine();
        if (line == kGreeting)
            ++greeted;
        else
            EXPECT_EQ(line, kRefused) << i;
    }
    EXPECT_EQ(greeted, 16u);
    EXPECT_TRUE(m_log.Contains("Connection refused: 16 clients from 127.0.0.1 not logged in already"));
    // Any other address is served at once.
    LineClient other(m_port, kOtherLoopback);
    EXPECT_EQ(other.ReadLine(), kGreeting);
    EXPECT_EQ(Ask(other, "NOOP"), "250 command successful");
    // A connection that logs in gives its address a place again.
    EXPECT_EQ(Ask(*silent.front(), "USER anonymous"), "331 anonymous access allowed, send email address as PASS");
    EXPECT_EQ(Ask(*silent.front(), "PASS guest@"), "230 logon successful");
    LineClient again(m_port, kLoopback);
    EXPECT_EQ(again.ReadLine(), kGreeting);
    LineClient beyond(m_port, kLoopback);
    EXPECT_EQ(beyond.ReadLine(), kRefused);
}

TEST_F(FtpServerTest, OverlongLineIsCutAndItsRestReadAsTheNextLine) {
    StartServer();
    auto client = Connect();
    client->Send(std::string(600, 'Z') + "\r\nNOOP\r\n");
    EXPECT_EQ(client->ReadLine(), "502 Command 'ZZZZ' not implemented");
    EXPECT_EQ(client->ReadLine(), "502 Command 'ZZZZ' not implemented");
    EXPECT_EQ(client->ReadLine(), "250 command successful");
}

TEST_F(FtpServerTest, ClientsBeyondTheLimitAreToldSoAndStopClosesTheRest) {
    FtpSettings settings;
    settings.maxClients = 2;
    StartServer(settings);
    // Each from an address of its own, as one address holds one of two
    // places before log-in.
    auto first = Connect(kLoopback);
    auto second = Connect(kOtherLoopback);
    LineClient third(m_port, kLoopback + 2);
    EXPECT_EQ(third.ReadLine(), kRefused);
    EXPECT_TRUE(third.WaitForClose());
    EXPECT_EQ(m_server->ClientCount(), 2u);
    EXPECT_EQ(Ask(*first, "QUIT"), "221 Good bye.");
    EXPECT_TRUE(first->WaitForClose());
    auto fourth = Connect();  // room again
    m_server->Stop();
    EXPECT_TRUE(second->WaitForClose(2s));
    EXPECT_TRUE(fourth->WaitForClose(2s));
    EXPECT_EQ(m_server->ClientCount(), 0u);
}

TEST_F(FtpServerTest, PortInUseFailsToStart) {
    StartServer();
    FtpSettings settings;
    settings.bindAddress = kLoopback;
    settings.port = m_port;
    FtpServer second(s_archive->Reader(), m_log, settings);
    EXPECT_FALSE(second.Start());
    settings.port = 0;
    FtpServer noPort(s_archive->Reader(), m_log, settings);
    EXPECT_FALSE(noPort.Start());
}

TEST_F(FtpServerTest, CurlInActiveModeListsAndDownloadsByteExact) {
    StartServer();
    const std::string listing = s_archive->PathInFolder("listing.txt");
    const std::string firmware = s_archive->PathInFolder("fw.out");
    auto result = RunProgram({"curl", "-sS", "--ftp-port", "-", "--max-time", "20", "-o", listing, Url("/pub/")}, 30s);
    ASSERT_EQ(result.status, 0) << result.output;
    // curl turns the listing's line ends into the local ones.
    EXPECT_EQ(ReadFileText(listing),
              "dr-xr-xr--   1 owner    group               0 Apr 22 23:56 Tovra\n"
              "-r-xr-xr--   1 owner    group               7 Apr 22 23:56 readme.txt\n");
    result = RunProgram({"curl", "-sS", "--ftp-port", "-", "--max-time", "20", "-o", firmware,
                         Url("/pub/Tovra/updates/fw.bin")}, 30s);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(ReadFileText(firmware), Files()[1].second);
    result = RunProgram({"curl", "-sS", "--ftp-port", "-", "--max-time", "20", "-o", firmware, Url("/pub/nothing")}, 30s);
    EXPECT_NE(result.status, 0);
}

TEST_F(FtpServerTest, PythonFtplibAndCurlAtOnceWhileAnotherClientStalls) {
    FtpSettings settings;
    settings.dataTimeoutMs = 2000;
    StartServer(settings);
    // One client holds a transfer that nobody reads and another sits idle;
    // neither may hold up the others.
    auto idle = Connect();
    auto stalled = Connect();
    DataListener neverRead;
    EXPECT_EQ(Ask(*stalled, neverRead.PortCommand()), "250 command successful");
    EXPECT_EQ(Ask(*stalled, "RETR big.bin"), "150 RETR command started");

    const std::string pythonOut = s_archive->PathInFolder("python.out");
    const std::string script =
        "import ftplib,sys\n"
        "f=ftplib.FTP()\n"
        "f.connect('127.0.0.1'," + std::to_string(m_port) + ",timeout=20)\n"
        "f.login()\n"
        "f.set_pasv(False)\n"
        "names=f.nlst()\n"
        "f.cwd('installer')\n"
        "data=bytearray()\n"
        "f.retrbinary('RETR setup.exe',data.extend)\n"
        "open(sys.argv[1],'wb').write(data)\n"
        "print(','.join(names))\n"
        "f.quit()\n";
    auto python = std::async(std::launch::async, [&] {
        return RunProgram({"python3", "-c", script, pythonOut}, 30s);
    });
    const std::string curlOut = s_archive->PathInFolder("curl.out");
    auto curl = std::async(std::launch::async, [&] {
        return RunProgram({"curl", "-sS", "--ftp-port", "-", "--max-time", "20", "-o", curlOut,
                           Url("/pub/Tovra/updates/fw.bin")}, 30s);
    });
    const ProgramResult pythonResult = python.get();
    const ProgramResult curlResult = curl.get();
    ASSERT_EQ(pythonResult.status, 0) << pythonResult.output;
    EXPECT_EQ(pythonResult.output, "version.txt,pub,installer,big.bin\n");
    EXPECT_EQ(ReadFileText(pythonOut), Files()[3].second);
    ASSERT_EQ(curlResult.status, 0) << curlResult.output;
    EXPECT_EQ(ReadFileText(curlOut), Files()[1].second);
    EXPECT_EQ(Ask(*idle, "NOOP"), "250 command successful");
    EXPECT_EQ(stalled->ReadLine(), "550 RETR failed");
}

}  // namespace
}  // namespace updateserver
