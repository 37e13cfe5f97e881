// Tests of the FTP server over a packed archive: its replies to every kind of
// command, the refusals of hostile commands, transfers to real clients (curl
// in active mode, Python's ftplib), that slow or idle clients hold up nobody
// else, and that neither one address nor a few can keep the places from
// other clients.
#include "updateserver/ftp/FtpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/PlacesBeforeLogin.h"
#include "testing/BoundedWait.h"
#include "testing/ConnectFlood.h"
#include "testing/LogInsUnderAttack.h"
#include "testing/PlaceHolders.h"
#include "updateserver/tests/ServerTestSupport.h"

namespace updateserver {
namespace {

using namespace updateserver_test;
using namespace std::chrono_literals;

// A second loopback address, for a client other than the one under test.
constexpr uint32_t kOtherLoopback = 0x7F000002;

// Bytes that do not compress, so that the archive stores them as they are.
std::string RandomContent(size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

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
        {"installer\\ryq.bin", RandomContent(4 << 20)},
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

    void StartServer(FtpSettings settings = {}, const TestArchive* archive = nullptr) {
        settings.bindAddress = kLoopback;
        const archive::FileArchiveReader& reader = (archive != nullptr ? archive : s_archive)->Reader();
        m_port = StartOnFreePort([&](uint16_t port) {
            settings.port = port;
            m_server = std::make_unique<FtpServer>(reader, m_log, settings);
            return m_server->Start();
        });
        ASSERT_NE(m_port, 0);
    }

    // A client past the greeting, from the given loopback address.
    std::unique_ptr<LineClient> Connect(uint32_t fromAddress = kLoopback) {
        auto client = std::make_unique<LineClient>(m_port, fromAddress);
        EXPECT_TRUE(client->IsConnected());
        EXPECT_EQ(client->ReadLine(), kFtpGreeting);
        return client;
    }

    std::string Ask(LineClient& client, const std::string& line) {
        client.Send(line + "\r\n");
        return client.ReadLine();
    }

    void LogIn(LineClient& client) {
        EXPECT_EQ(Ask(client, "USER anonymous"), "331 anonymous access allowed, send email address as PASS");
        EXPECT_EQ(Ask(client, "PASS guest@"), "230 logon successful");
    }

    // curl fetching a file in active mode, as a client of its own would; told that the server has
    // no room (an FTP answer of 4xx), it tries again a second later when asked to.
    ProgramResult Fetch(const std::string& path, const std::string& output, bool tryAgainWhenFull = false) const {
        std::vector<std::string> command{"curl", "-sS", "--ftp-port", "-", "--max-time", "20", "-o", output, Url(path)};
        if (tryAgainWhenFull)
            command.insert(command.begin() + 1, {"--retry", "5", "--retry-delay", "1"});
        return RunProgram(command, 30s);
    }

    std::string Url(const std::string& path) const { return "ftp://127.0.0.1:" + std::to_string(m_port) + path; }

    // Whether the server's every place is taken within 10 s.
    bool EveryPlaceTaken() const {
        return testing_support::BecomesTrue([this] { return m_server->ClientCount() == 64; });
    }
    bool EveryPlaceLoggedIn() const {
        return testing_support::BecomesTrue([this] { return m_server->LoggedInCount() == 64; });
    }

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
    // The session log keeps what the client did: each of its distinct lines is said.
    EXPECT_TRUE(m_log.Contains("127.0.0.1: Connect!"));
    for (const auto& [command, reply] : exchanges) {
        const std::string shown = command.rfind("PASS", 0) == 0 ? "PASS ****" : command;
        EXPECT_TRUE(m_log.Contains("127.0.0.1: " + shown + "\n")) << command;
    }
    EXPECT_TRUE(m_log.Contains("127.0.0.1: CWD(version.txt) failed!"));
    EXPECT_TRUE(m_log.Contains("127.0.0.1: CWD(nowhere) failed!"));
    EXPECT_TRUE(m_log.Contains("PORT to 10.0.0.9:1025 refused"));
    // A password is never shown.
    auto other = Connect(kOtherLoopback);
    EXPECT_EQ(Ask(*other, "PASS guest@example"), "230 logon successful");
    EXPECT_EQ(Ask(*other, "QUIT"), "221 Good bye.");
    EXPECT_TRUE(other->WaitForClose());
    EXPECT_TRUE(m_log.Contains("127.0.0.2: PASS ****"));
    EXPECT_FALSE(m_log.Contains("guest@example"));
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
    for (const char* line : {"127.0.0.1: LIST\n", "127.0.0.1: CWD pub\n", "127.0.0.1: NLST\n",
                             "127.0.0.1: RETR Tovra/updates/fw.bin\n", "127.0.0.1: RETR missing.bin\n"})
        EXPECT_TRUE(m_log.Contains(line)) << line;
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
    // within the data time-out, and the control connection still answers;
    // so for an entry inflated here and one sent straight from the file.
    for (const char* path : {"big.bin", "installer/ryq.bin"}) {
        DataListener stalled;
        EXPECT_EQ(Ask(*client, stalled.PortCommand()), "250 command successful");
        EXPECT_EQ(Ask(*client, std::string("RETR ") + path), "150 RETR command started");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(client->ReadLine(), "550 RETR failed") << path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << path;
        EXPECT_EQ(Ask(*client, "NOOP"), "250 command successful");
    }
}

TEST_F(FtpServerTest, AStoredEntryCutShortInTheFileFailsInsteadOfGoingOutShort) {
    TestArchive archive({{"ryq.bin", RandomContent(1 << 20)}});
    const uint32_t dataOffset = archive.Reader().Find("ryq.bin")->Entry().dataOffset;
    // The archive file loses its end after it was opened.
    std::filesystem::resize_file(archive.ArchivePath(), dataOffset + 1000);
    StartServer({}, &archive);
    auto client = Connect();
    DataListener listener;
    EXPECT_EQ(Ask(*client, listener.PortCommand()), "250 command successful");
    EXPECT_EQ(Ask(*client, "RETR ryq.bin"), "150 RETR command started");
    EXPECT_EQ(listener.AcceptAndRead().size(), 1000u);
    EXPECT_EQ(client->ReadLine(), "550 RETR failed");
    EXPECT_TRUE(m_log.Contains("127.0.0.1: RETR 'ryq.bin' failed"));
    m_server.reset();  // before its archive goes
}

// The bytes that the server's end of a loopback connection holds unsent or unacknowledged, from
// the system's table of TCP connections; -1 when the connection is not there.
long ServerSendQueue(uint16_t serverPort, uint16_t clientPort) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        unsigned localPort = 0, remotePort = 0;
        unsigned long sendQueue = 0;
        if (std::sscanf(line.c_str(), " %*d: %*[0-9A-F]:%X %*[0-9A-F]:%X %*X %lX", &localPort, &remotePort,
                        &sendQueue) == 3 &&
            localPort == serverPort && remotePort == clientPort)
            return static_cast<long>(sendQueue);
    }
    return -1;
}

// A client that sends HELP after HELP and takes one byte of the replies every 2 s: it is let go
// within one reply time-out of the server's send queue filling, not one time-out per reply, and
// another client is served meanwhile.
TEST_F(FtpServerTest, AClientThatStopsTakingRepliesIsLetGoWithinOneReplyTimeOutAndAnotherIsServedMeanwhile) {
    constexpr auto kReplyTimeOut = 3000ms;
    constexpr auto kLook = 10ms;
    // A queue that stands still this long is full, not held back by a busy machine.
    constexpr auto kStill = 250ms;
    FtpSettings settings;
    settings.replyTimeoutMs = static_cast<int>(kReplyTimeOut.count());
    StartServer(settings);
    LineClient slow(m_port, kOtherLoopback);
    ASSERT_EQ(slow.ReadLine(), kFtpGreeting);
    ASSERT_EQ(platform::SetReceiveBufferSize(slow.Handle(), 4096), 0);
    platform::SockAddrIn local;
    ASSERT_EQ(platform::GetLocalAddress(slow.Handle(), &local), 0);
    // Far more replies than the buffers between the two hold.
    std::string helps;
    for (int i = 0; i < 40000; ++i)
        helps += "HELP\r\n";
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    ASSERT_TRUE(slow.Send(helps));
    auto lastGrowth = start, nextByte = start + 2s;
    std::optional<Clock::time_point> filled;  // when the queue last grew before it stood still
    long queued = 0;
    while (!m_log.WaitFor("127.0.0.2: Disconnect!", kLook) && Clock::now() - start < 30s) {
        const auto now = Clock::now();
        const long queue = ServerSendQueue(m_port, platform::NetToHost16(local.port));
        if (!filled && queue > 0 && queue == queued && now - lastGrowth >= kStill)
            filled = lastGrowth;
        if (queue > queued)
            lastGrowth = now;
        queued = std::max(queued, queue);
        char byte;
        if (now >= nextByte && platform::ReceiveBytes(slow.Handle(), &byte, 1) == 1)
            nextByte += 2s;
        if (filled && !m_log.Contains("127.0.0.1: Disconnect!")) {
            auto other = Connect();
            LogIn(*other);
            DataListener listener;
            EXPECT_EQ(Ask(*other, listener.PortCommand()), "250 command successful");
            EXPECT_EQ(Ask(*other, "RETR version.txt"), "150 RETR command started");
            EXPECT_EQ(listener.AcceptAndRead(), Files()[0].second);
            EXPECT_EQ(other->ReadLine(), "226 Transfer complete.");
            EXPECT_EQ(Ask(*other, "QUIT"), "221 Good bye.");
            EXPECT_TRUE(other->WaitForClose());
            EXPECT_FALSE(m_log.Contains("127.0.0.2: Disconnect!")) << "the other client was not served meanwhile";
        }
    }
    const auto end = Clock::now();
    ASSERT_TRUE(m_log.Contains("127.0.0.2: Disconnect!")) << "not let go in 30 s";
    ASSERT_TRUE(filled);
    EXPECT_TRUE(m_log.Contains("127.0.0.1: Disconnect!")) << "the other client was not served meanwhile";
    EXPECT_TRUE(m_log.Contains("127.0.0.2: Closed, as it took no reply for 3000 ms"));
    const auto sinceFilled = std::chrono::duration_cast<std::chrono::milliseconds>(end - *filled);
    RecordProperty("LetGoAfterTheSendQueueFilledMs", std::to_string(sinceFilled.count()));
    // Never before its time-out, counted from before its first command; and within one time-out of
    // the queue's filling, allowing for the looks and for a server that the load held back.
    EXPECT_GE(end - start, kReplyTimeOut);
    EXPECT_LT(sinceFilled, kReplyTimeOut + 1000ms);
}

// One byte flipped inside a compressed entry of 300,000 bytes: curl and Python's ftplib are told
// the retrieval failed and get no byte of it, and every other entry is still served.
TEST_F(FtpServerTest, ADamagedCompressedEntryIsRefusedBeforeAnyByteGoesOutAndTheOthersAreServed) {
    const TestArchive archive(
        {{"fw.bin", BigContent(300000)}, {"pub\\good.bin", BigContent(200000)}, {"setup.exe", RandomContent(5000)}});
    const archive::EntryFixed& entry = archive.Reader().Find("fw.bin")->Entry();
    ASSERT_TRUE(entry.IsCompressed());
    FlipByte(archive.ArchivePath(), entry.dataOffset + entry.storedSize / 2);
    StartServer({}, &archive);
    const std::string out = archive.PathInFolder("fw.out");
    const ProgramResult curl = Fetch("/fw.bin", out);
    EXPECT_NE(curl.status, 0) << curl.output;
    EXPECT_TRUE(!std::filesystem::exists(out) || std::filesystem::file_size(out) == 0);
    // Python's ftplib in active mode waits for the data connection after the 150 reply, which
    // never comes: it ends on its own time-out, with nothing received.
    const std::string script =
        "import ftplib\n"
        "f=ftplib.FTP()\n"
        "f.connect('127.0.0.1'," +
        std::to_string(m_port) +
        ",timeout=3)\n"
        "f.login()\n"
        "f.set_pasv(False)\n"
        "data=bytearray()\n"
        "try:\n"
        "    f.retrbinary('RETR fw.bin',data.extend)\n"
        "    print('whole', len(data))\n"
        "except (ftplib.error_perm, TimeoutError):\n"
        "    print('failed', len(data))\n";
    const ProgramResult python = RunProgram({"python3", "-c", script}, 30s);
    EXPECT_EQ(python.output, "failed 0\n");
    EXPECT_TRUE(m_log.Contains("127.0.0.1: File 'fw.bin' is damaged in the archive, not sent"));
    for (const auto& [path, content] :
         {std::pair{"/pub/good.bin", BigContent(200000)}, std::pair{"/setup.exe", RandomContent(5000)}}) {
        const ProgramResult other = Fetch(path, out);
        ASSERT_EQ(other.status, 0) << path << other.output;
        EXPECT_TRUE(ReadFileText(out) == content) << path;
    }
    m_server.reset();  // before its archive goes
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

// The greeting (230) tells a client it is logged in: one that takes it at its word and never sends
// USER and PASS is served as a logged-in client, past the 30 s that a log-in may take elsewhere,
// until it has transferred nothing for the idle time-out.
TEST_F(FtpServerTest, AClientGreetedAsLoggedInIsServedWithoutUserAndPass) {
    m_fakeTime.emplace(m_clock);
    const FtpSettings settings;
    StartServer(settings);
    auto greeted = Connect();
    auto silent = Connect();
    EXPECT_TRUE(testing_support::BecomesTrue([this] { return m_server->LoggedInCount() == 2; }));
    m_clock.Advance(30000);
    DataListener listener;
    EXPECT_EQ(Ask(*greeted, listener.PortCommand()), "250 command successful");
    EXPECT_EQ(Ask(*greeted, "RETR pub/readme.txt"), "150 RETR command started");
    EXPECT_EQ(listener.AcceptAndRead(), "read me");
    EXPECT_EQ(greeted->ReadLine(), "226 Transfer complete.");
    EXPECT_EQ(Ask(*silent, "PWD"), "257 \"/\" is current directory");
    // The idle time-out runs from the greeting, or from the last transfer.
    m_clock.Advance(static_cast<uint64_t>(settings.idleTimeoutMs) - 30000);
    EXPECT_EQ(silent->ReadLine(), "221 Timeout while waiting for client request Good bye.");
    EXPECT_TRUE(silent->WaitForClose());
    EXPECT_EQ(Ask(*greeted, "NOOP"), "250 command successful");
    m_clock.Advance(30000);
    EXPECT_EQ(greeted->ReadLine(), "221 Timeout while waiting for client request Good bye.");
    EXPECT_TRUE(greeted->WaitForClose());
    EXPECT_FALSE(m_log.Contains("log-in"));
}

// curl trusts the greeting and sends no USER and PASS: fetching two files over one session, the
// server's clock moved past 30 s once the first was asked for, it gets both in that one session.
TEST_F(FtpServerTest, CurlFetchesFilesPast30sWithoutLoggingIn) {
    m_fakeTime.emplace(m_clock);
    StartServer();
    const std::string first = s_archive->PathInFolder("first.out");
    const std::string second = s_archive->PathInFolder("second.out");
    auto fetch = std::async(std::launch::async, [&] {
        return RunProgram({"curl", "-sS", "--ftp-port", "-", "--max-time", "20", "-o", first,
                           Url("/pub/Tovra/updates/fw.bin"), "-o", second, Url("/pub/readme.txt")},
                          30s);
    });
    EXPECT_TRUE(m_log.WaitFor("127.0.0.1: RETR fw.bin", 10s));
    m_clock.Advance(31000);
    const ProgramResult result = fetch.get();
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(ReadFileText(first) == Files()[1].second);
    EXPECT_EQ(ReadFileText(second), "read me");
    // A second session would have its Connect! counted, and the count told at the stop.
    m_server->Stop();
    EXPECT_TRUE(m_log.Contains("127.0.0.1: Connect!\n"));
    EXPECT_FALSE(m_log.Contains("127.0.0.1: Connect! ("));
    EXPECT_FALSE(m_log.Contains("127.0.0.1: USER"));
    EXPECT_FALSE(m_log.Contains("Timeout"));
}

TEST_F(FtpServerTest, OneAddressHoldsHalfThePlacesLoggedInOrNot) {
    StartServer();
    // 40 connections from one address, each logging in as soon as it is
    // greeted and then keeping its place with a request now and then: 32 of
    // the 64 places are theirs, as anyone may log in here.
    std::vector<std::unique_ptr<LineClient>> held;
    size_t greeted = 0;
    for (int i = 0; i < 40; ++i) {
        held.push_back(std::make_unique<LineClient>(m_port, kOtherLoopback));
        const std::string line = held.back()->ReadLine();
        if (line != kFtpGreeting) {
            EXPECT_EQ(line, kFtpRefusedToTheAddress) << i;
            continue;
        }
        ++greeted;
        LogIn(*held.back());
    }
    EXPECT_EQ(greeted, 32u);
    EXPECT_TRUE(m_log.Contains("Connection refused: 32 clients from 127.0.0.2 already"));
    EXPECT_EQ(Ask(*held.front(), "NOOP"), "250 command successful");
    // A legitimate client gets in and fetches a file while they hold on.
    const std::string out = s_archive->PathInFolder("held.out");
    const ProgramResult result = Fetch("/pub/Tovra/updates/fw.bin", out);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(ReadFileText(out), Files()[1].second);
    // The holding address gets no more than its half, whatever it tries.
    LineClient beyond(m_port, kOtherLoopback);
    EXPECT_EQ(beyond.ReadLine(), kFtpRefusedToTheAddress);
}

// The README quotes each refusal word for word, as a newcomer reads it on the client's screen.
TEST(FtpServerReadme, QuotesEachRefusalAsTheServerSaysIt) {
    const std::string readme = ReadFileText(std::filesystem::path(TOVRA_SOURCE_DIR) / "README.md");
    // The README's lines are wrapped: a quote may run over a line end and the indent after it.
    std::string prose;
    for (const char c : readme) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank || prose.empty() || prose.back() != ' ')
            prose += blank ? ' ' : c;
    }
    for (const char* refusal : {kFtpRefused, kFtpRefusedToTheAddress})
        EXPECT_NE(prose.find('"' + std::string(refusal) + '"'), std::string::npos) << refusal;
}

TEST_F(FtpServerTest, AFullServerGivesANewcomerThePlaceOfTheClientIdleLongest) {
    m_fakeTime.emplace(m_clock);
    FtpSettings settings;
    settings.maxClients = 4;
    StartServer(settings);
    // Two places per address, every client logged in by its greeting. From the first address two
    // silent clients, from the second one more and one that lists a directory after all were greeted.
    auto oldest = Connect(kOtherLoopback);
    auto fetcher = Connect(kLoopback);
    auto second = Connect(kOtherLoopback);
    auto third = Connect(kLoopback);
    m_clock.Advance(platform::PlacesBeforeLogin::kFreshTurnMs);
    DataListener listener;
    EXPECT_EQ(Ask(*fetcher, listener.PortCommand()), "250 command successful");
    EXPECT_EQ(Ask(*fetcher, "NLST"), "150 Opening ASCII mode data connection");
    EXPECT_EQ(listener.AcceptAndRead(), "version.txt\r\npub\r\ninstaller\r\nbig.bin\r\n");
    EXPECT_EQ(fetcher->ReadLine(), "226 Transfer complete.");
    // Newcomers from other addresses, each once the last was greeted long enough ago, displace
    // the silent ones, idle longest first, and not the one that transferred since.
    std::vector<std::unique_ptr<LineClient>> newcomers;
    for (LineClient* displaced : {oldest.get(), second.get(), third.get()}) {
        m_clock.Advance(platform::PlacesBeforeLogin::kFreshTurnMs);
        newcomers.push_back(Connect(kOtherLoopback + 2 + static_cast<uint32_t>(newcomers.size())));
        EXPECT_TRUE(displaced->WaitForClose(5s));
    }
    EXPECT_EQ(Ask(*fetcher, "NOOP"), "250 command successful");
    EXPECT_TRUE(m_log.Contains("127.0.0.2: Closed, as it has been idle longest and every place is taken"));
    // Nothing is held against an address that gave way: it takes the place of the client idle
    // longest at once, the first newcomer.
    m_clock.Advance(platform::PlacesBeforeLogin::kFreshTurnMs);
    LineClient back(m_port, kOtherLoopback);
    EXPECT_EQ(back.ReadLine(), kFtpGreeting);
    EXPECT_TRUE(newcomers.front()->WaitForClose(5s));
    for (size_t i = 1; i < newcomers.size(); ++i)
        EXPECT_EQ(Ask(*newcomers[i], "NOOP"), "250 command successful");
}

// The addresses from 127.0.0.2 on that hold the places in an attack.
std::vector<uint32_t> HoldingAddresses(int count) {
    std::vector<uint32_t> addresses;
    for (int i = 0; i < count; ++i)
        addresses.push_back(kOtherLoopback + static_cast<uint32_t>(i));
    return addresses;
}

TEST_F(FtpServerTest, LegitimateClientsGetInWhileTwoToFourAddressesHoldEveryPlace) {
    for (const int addresses : {2, 4}) {
        SCOPED_TRACE(std::to_string(addresses) + " holding addresses");
        StartServer();
        testing_support::PlaceHolders attack(m_port, HoldingAddresses(addresses), 64 / addresses);
        ASSERT_TRUE(EveryPlaceTaken()) << "every place is held before the first client comes";
        const std::string out = s_archive->PathInFolder("attacked.out");
        for (int i = 0; i < 5; ++i) {
            const ProgramResult result = Fetch("/pub/readme.txt", out, true);
            ASSERT_EQ(result.status, 0) << i << ": " << result.output;
            EXPECT_EQ(ReadFileText(out), "read me");
        }
        EXPECT_GT(attack.Opened(), 64u);
    }
}

// The server as the trials of its honest users see it.
testing_support::SServiceUnderAttack UnderAttack(const FtpServer& server, uint16_t port, uint32_t places) {
    return FtpUnderAttack(port, places, [&server] { return static_cast<uint32_t>(server.ClientCount()); });
}

TEST_F(FtpServerTest, ALegitimateClientLogsInWhileAFewAddressesHoldEveryPlaceAndReopenFromFreshOnes) {
    FtpSettings settings;
    settings.maxClients = 16;
    StartServer(settings);
    for (const testing_support::SHeldFigures& figure :
         testing_support::LogInsWhileEveryPlaceIsHeld(UnderAttack(*m_server, m_port, 16))) {
        RecordProperty("LogInsWith" + std::to_string(figure.addresses) + "Addresses", figure.loggedIn);
        RecordProperty("RefusalsWith" + std::to_string(figure.addresses) + "Addresses", figure.refusals);
        EXPECT_EQ(figure.loggedIn, testing_support::kTries) << figure.addresses << " holding addresses";
    }
}

TEST_F(FtpServerTest, TwoClientsBehindOneAddressBothLogInEachTimeWhileEveryPlaceIsHeld) {
    FtpSettings settings;
    settings.maxClients = 16;
    StartServer(settings);
    const testing_support::SHeldFigures pair = testing_support::HonestPairLogIns(UnderAttack(*m_server, m_port, 16),
                                                                                 testing_support::kPairRounds);
    RecordProperty("PairLogIns", pair.loggedIn);
    RecordProperty("PairRefusals", pair.refusals);
    EXPECT_EQ(pair.loggedIn, 2 * testing_support::kPairRounds);
}

TEST_F(FtpServerTest, AClientDownloadsWhileTwoAddressesHoldEveryPlaceLoggedIn) {
    FtpSettings settings;
    settings.idleTimeoutMs = 3000;
    for (const bool sendNoop : {false, true}) {
        SCOPED_TRACE(sendNoop ? "holders sending NOOP" : "idle holders");
        StartServer(settings);
        // 32 connections from each of two addresses, logged in as they open.
        testing_support::PlaceHolders attack({m_port, HoldingAddresses(2), 32, "USER anonymous\r\nPASS x@\r\n",
                                              sendNoop ? "NOOP\r\n" : "", 500, 0, std::nullopt});
        ASSERT_TRUE(EveryPlaceLoggedIn()) << "every place is held by a logged-in client before the client comes";
        const auto started = std::chrono::steady_clock::now();
        const std::string out = s_archive->PathInFolder("held.out");
        // Told there is no room while the holders have just logged in, it tries again.
        const ProgramResult result = Fetch("/pub/readme.txt", out, true);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(ReadFileText(out), "read me");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(settings.idleTimeoutMs) + 5s);
        EXPECT_TRUE(m_log.Contains("Closed, as it has been idle longest and every place is taken"));
    }
}

TEST_F(FtpServerTest, ALoggedInClientThatTransfersNothingIsClosedAfterTheIdleTimeOut) {
    m_fakeTime.emplace(m_clock);
    const FtpSettings settings;
    StartServer(settings);
    auto talker = Connect();
    LogIn(*talker);
    auto fetcher = Connect();
    LogIn(*fetcher);
    m_clock.Advance(settings.idleTimeoutMs / 2);
    DataListener listener;
    EXPECT_EQ(Ask(*fetcher, listener.PortCommand()), "250 command successful");
    EXPECT_EQ(Ask(*fetcher, "NLST"), "150 Opening ASCII mode data connection");
    EXPECT_EQ(listener.AcceptAndRead(), "version.txt\r\npub\r\ninstaller\r\nbig.bin\r\n");
    EXPECT_EQ(fetcher->ReadLine(), "226 Transfer complete.");
    m_clock.Advance(settings.idleTimeoutMs / 2 - 1);
    // Commands do not put the time-out off; a transfer does.
    EXPECT_EQ(Ask(*talker, "NOOP"), "250 command successful");
    m_clock.Advance(1);
    EXPECT_EQ(talker->ReadLine(), "221 Timeout while waiting for client request Good bye.");
    EXPECT_TRUE(talker->WaitForClose());
    EXPECT_EQ(Ask(*fetcher, "NOOP"), "250 command successful");
}

TEST_F(FtpServerTest, ABurstOf32ClientsFromOneAddressAllGetTheirFile) {
    StartServer();
    std::vector<std::future<ProgramResult>> fetches;
    for (int i = 0; i < 32; ++i) {
        fetches.push_back(std::async(std::launch::async, [this, i] {
            return Fetch("/pub/Tovra/updates/fw.bin", s_archive->PathInFolder("burst" + std::to_string(i)));
        }));
    }
    for (int i = 0; i < 32; ++i) {
        const ProgramResult result = fetches[static_cast<size_t>(i)].get();
        EXPECT_EQ(result.status, 0) << i << ": " << result.output;
        EXPECT_TRUE(ReadFileText(s_archive->PathInFolder("burst" + std::to_string(i))) == Files()[1].second) << i;
    }
    EXPECT_FALSE(m_log.Contains("Connection refused"));
}

// 32 threads open silent connections from fresh addresses as fast as they can: the accepting thread
// takes each at once and waits for none, so a client is greeted (or told there is no room) within
// the wait the rule gives it.
TEST_F(FtpServerTest, AClientIsAnsweredWithinTwoSecondsBesideAFloodOfConnectionsFromFreshAddresses) {
    StartServer();
    const uint16_t port = m_port;
    const testing_support::SFloodFigures figures = testing_support::HonestTriesBesideAConnectFlood(
        port, kOtherLoopback, [port](uint32_t from) {
            return testing_support::AwaitTextAnswer(
                port, from, kFtpGreeting,
                {"421 Too many connections, try again later\r\n",
                 "421 Too many connections from your address, try again later\r\n"});
        });
    figures.Record();
    EXPECT_EQ(figures.letIn, testing_support::kHonestTries)
        << "the flood's 32 connections hold half the places; " << figures.toldWhy << " told why, " << figures.missed
        << " missed, longest " << figures.longest.count() << " ms";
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
    m_fakeTime.emplace(m_clock);
    FtpSettings settings;
    settings.maxClients = 2;
    StartServer(settings);
    // Each from an address of its own, as one address holds one of two places.
    auto first = Connect(kLoopback);
    auto second = Connect(kOtherLoopback);
    LogIn(*first);
    LogIn(*second);
    // Neither has just logged in any more: a third takes the place of the one
    // idle longest (the first, as both idle since the same time). A client
    // from the second's address is told that its address has no more room and
    // closed: that address holds its share, and nothing was held against the
    // first's.
    m_clock.Advance(platform::PlacesBeforeLogin::kFreshTurnMs);
    auto third = Connect(kLoopback + 2);
    EXPECT_TRUE(first->WaitForClose());
    EXPECT_EQ(Ask(*third, "USER anonymous"), "331 anonymous access allowed, send email address as PASS");
    LineClient again(m_port, kOtherLoopback);
    EXPECT_EQ(again.ReadLine(), kFtpRefusedToTheAddress);
    EXPECT_TRUE(again.WaitForClose());
    EXPECT_TRUE(m_log.Contains("Connection refused: 1 clients from 127.0.0.2 already"));
    EXPECT_EQ(Ask(*second, "QUIT"), "221 Good bye.");
    EXPECT_TRUE(second->WaitForClose());
    auto fourth = Connect();  // a free place again, which it may take
    m_server->Stop();
    EXPECT_TRUE(third->WaitForClose(2s));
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
    auto result = Fetch("/pub/", listing);
    ASSERT_EQ(result.status, 0) << result.output;
    // curl turns the listing's line ends into the local ones.
    EXPECT_EQ(ReadFileText(listing),
              "dr-xr-xr--   1 owner    group               0 Apr 22 23:56 Tovra\n"
              "-r-xr-xr--   1 owner    group               7 Apr 22 23:56 readme.txt\n");
    result = Fetch("/pub/Tovra/updates/fw.bin", firmware);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(ReadFileText(firmware), Files()[1].second);
    result = Fetch("/installer/ryq.bin", firmware);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(ReadFileText(firmware) == Files()[5].second);
    result = Fetch("/pub/nothing", firmware);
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
        "f.connect('127.0.0.1'," +
        std::to_string(m_port) +
        ",timeout=20)\n"
        "f.login()\n"
        "f.set_pasv(False)\n"
        "names=f.nlst()\n"
        "f.cwd('installer')\n"
        "data=bytearray()\n"
        "f.retrbinary('RETR setup.exe',data.extend)\n"
        "open(sys.argv[1],'wb').write(data)\n"
        "print(','.join(names))\n"
        "f.quit()\n";
    auto python = std::async(std::launch::async, [&] { return RunProgram({"python3", "-c", script, pythonOut}, 30s); });
    const std::string curlOut = s_archive->PathInFolder("curl.out");
    auto curl = std::async(std::launch::async, [&] { return Fetch("/pub/Tovra/updates/fw.bin", curlOut); });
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
