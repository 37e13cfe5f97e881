// Tests of the template HTTP server over a packed archive, with curl and raw
// requests: pages with includes, folders, types, the 404 page, cookies,
// forms, the hostile requests, silent and non-reading clients that hold up
// nobody, and connections beyond an address's places that wait their turn.
#include "updateserver/http/HttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <optional>
#include <thread>
#include <vector>

#include "updateserver/tests/ServerTestSupport.h"

namespace updateserver {
namespace {

using namespace updateserver_test;
using namespace std::chrono_literals;

// More than a client's and the server's socket buffers hold together.
constexpr size_t kManualSize = 16u << 20;

const ArchiveFiles& Files() {
    static const ArchiveFiles files = {
        {"index.htm", "<html>root [HTTPSrvVersion]</html>"},
        {"www\\index.htm", "<html>Read me, server [HTTPSrvVersion], note[1]</html>"},
        {"www\\logo.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(500, '\0')},
        {"pdf\\index.pdf", "%PDF-1.4 [HTTPSrvVersion] stays"},
        {"secret.txt", "outside the document root"},
        {"www\\docs\\index.htm", "<html>Manual</html>"},
    };
    return files;
}

class HttpServerTest : public ::testing::Test {
protected:
    // Starts the server on the usual files, or on an archive of the files given.
    void StartServer(HttpSettings settings = {}, const ArchiveFiles* files = nullptr) {
        settings.bindAddress = kLoopback;
        m_archive = std::make_unique<TestArchive>(files ? *files : Files());
        m_port = StartOnFreePort([&](uint16_t port) {
            settings.port = port;
            m_server = std::make_unique<HttpServer>(m_archive->Reader(), settings);
            return m_server->Start();
        });
        ASSERT_NE(m_port, 0);
    }

    // The whole answer to a raw request.
    std::string Exchange(const std::string& request) {
        LineClient client(m_port);
        EXPECT_TRUE(client.IsConnected());
        client.Send(request);
        return client.ReadToEnd();
    }

    ProgramResult Curl(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"curl", "-sS", "-i", "--max-time", "10"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunProgram(command, 20s);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    std::unique_ptr<TestArchive> m_archive;
    std::unique_ptr<HttpServer> m_server;
    uint16_t m_port = 0;
};

TEST_F(HttpServerTest, ServesPagesWithIncludesAndOtherFilesAsTheyAre) {
    StartServer();
    const std::string headerHtml =
        "HTTP/1.0 200 ok\r\nContent-type: text/html\r\nExpires: Sunday, 26-Aug-01 06:00:00 GMT\r\n\r\n";
    EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), headerHtml + "<html>root 1.0.1</html>");
    EXPECT_EQ(Exchange("GET /www HTTP/1.0\r\n\r\n"), headerHtml + "<html>Read me, server 1.0.1, note[?1?]</html>");
    EXPECT_EQ(Exchange("GET /WWW/ HTTP/1.0\r\n\r\n"), headerHtml + "<html>Read me, server 1.0.1, note[?1?]</html>");
    // A folder inside a folder is answered with its own index page too.
    for (const char* folder : {"/www/docs/", "/www/docs", "/WWW/Docs/"})
        EXPECT_EQ(Exchange(std::string("GET ") + folder + " HTTP/1.0\r\n\r\n"), headerHtml + "<html>Manual</html>")
            << folder;
    EXPECT_EQ(Exchange("GET /www/logo.png HTTP/1.0\r\n\r\n"),
              "HTTP/1.0 200 ok\r\nContent-type: image/png\r\n\r\n" + Files()[2].second);
    EXPECT_EQ(Exchange("GET /pdf/index.pdf HTTP/1.0\r\n\r\n"),
              "HTTP/1.0 200 ok\r\nContent-type: application/pdf\r\n\r\n%PDF-1.4 [HTTPSrvVersion] stays");
    const ProgramResult curl = Curl({Url("/www/index.htm")});
    ASSERT_EQ(curl.status, 0) << curl.output;
    EXPECT_NE(curl.output.find("<html>Read me, server 1.0.1, note[?1?]</html>"), std::string::npos) << curl.output;
}

TEST_F(HttpServerTest, CookiesComeBackAndFormsAreRead) {
    StartServer();
    const std::string withCookie = Exchange("GET /www/logo.png HTTP/1.0\r\nCookie: session=abc\r\n\r\n");
    EXPECT_EQ(withCookie.substr(0, withCookie.find("\r\n\r\n") + 4),
              "HTTP/1.0 200 ok\r\nContent-type: image/png\r\nSet-Cookie: session=abc;\r\n\r\n");
    EXPECT_EQ(Exchange("GET /www/logo.png HTTP/1.0\r\n\r\n").find("Set-Cookie"), std::string::npos);
    const ProgramResult curl = Curl({"-d", "name=Anna+Lee&city=Oslo", Url("/www/index.htm")});
    ASSERT_EQ(curl.status, 0) << curl.output;
    EXPECT_NE(curl.output.find("HTTP/1.0 200 ok"), std::string::npos) << curl.output;
    EXPECT_NE(curl.output.find("server 1.0.1"), std::string::npos) << curl.output;
}

TEST_F(HttpServerTest, MissingFilesGetTheNotFoundPageWithTheNameEscaped) {
    StartServer();
    const std::string notFound = "HTTP/1.0 404 File not found\r\nContent-type: text/html\r\n\r\n<HTML><BODY>File '";
    EXPECT_EQ(Exchange("GET /nothing.htm HTTP/1.0\r\n\r\n"), notFound + "nothing.htm' not found!<P></BODY></HTML>");
    EXPECT_EQ(Exchange("GET /%3Cscript%3Ealert(1)%3C/script%3E.htm HTTP/1.0\r\n\r\n"),
              notFound + "&lt;script&gt;alert(1)&lt;/script&gt;.htm' not found!<P></BODY></HTML>");
    EXPECT_EQ(Exchange("GET /README HTTP/1.0\r\n\r\n"), notFound + "README' not found!<P></BODY></HTML>");
    EXPECT_EQ(Exchange("GET /a%00b.htm HTTP/1.0\r\n\r\n").substr(0, 26), "HTTP/1.0 404 File not foun");
    EXPECT_EQ(Exchange("GET /a%0d%0aX:%20y.htm HTTP/1.0\r\n\r\n").substr(0, 26), "HTTP/1.0 404 File not foun");
    EXPECT_EQ(Exchange("HEAD / HTTP/1.0\r\n\r\n").substr(0, 30), "HTTP/1.0 501 Not implemented\r\n");
}

// Text that compresses well but not trivially, so that the archive keeps it compressed.
std::string TextContent(size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i * 2654435761u % 1000003) + " [HTTPSrvVersion]\n";
    text.resize(size);
    return text;
}

// One byte flipped inside a compressed entry of 300,000 bytes, a file and a page with includes:
// curl gets the 404 page and no byte of either, and every other entry is still served.
TEST_F(HttpServerTest, ADamagedCompressedEntryGetsTheNotFoundPageAndTheOthersAreServed) {
    const ArchiveFiles files = {{"fw.bin", TextContent(300000)},
                                {"www\\manual.htm", TextContent(300000)},
                                {"good.bin", TextContent(200000)},
                                {"www\\index.htm", "<html>Read me, server [HTTPSrvVersion]</html>"}};
    StartServer({}, &files);
    for (const char* damaged : {"fw.bin", "www\\manual.htm"}) {
        const archive::EntryFixed& entry = m_archive->Reader().Find(damaged)->Entry();
        ASSERT_TRUE(entry.IsCompressed()) << damaged;
        FlipByte(m_archive->ArchivePath(), entry.dataOffset + entry.storedSize / 2);
    }
    for (const char* path : {"/fw.bin", "/www/manual.htm"}) {
        const ProgramResult curl = Curl({Url(path)});
        EXPECT_EQ(curl.output, std::string("HTTP/1.0 404 File not found\r\nContent-type: text/html\r\n\r\n"
                                           "<HTML><BODY>File '") +
                                   (path + 1) + "' not found!<P></BODY></HTML>")
            << path;
    }
    const ProgramResult good = Curl({Url("/good.bin")});
    ASSERT_EQ(good.status, 0) << good.output;
    EXPECT_TRUE(good.output == "HTTP/1.0 200 ok\r\nContent-type: application/octet-stream\r\n\r\n" + files[2].second);
    const ProgramResult page = Curl({Url("/www/")});
    ASSERT_EQ(page.status, 0) << page.output;
    EXPECT_NE(page.output.find("<html>Read me, server 1.0.1</html>"), std::string::npos) << page.output;
}

TEST_F(HttpServerTest, NoRequestLeavesTheDocumentRoot) {
    HttpSettings settings;
    settings.documentRoot = "www";
    StartServer(settings);
    EXPECT_NE(Exchange("GET /index.htm HTTP/1.0\r\n\r\n").find("Read me"), std::string::npos);
    for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/.%2E/secret.txt", "/..%5csecret.txt",
                             "/%2e%2e%2fsecret.txt", "/..\\secret.txt"}) {
        const std::string answer = Exchange(std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(answer.substr(0, 26), "HTTP/1.0 404 File not foun") << path;
        EXPECT_EQ(answer.find("outside the document root"), std::string::npos) << path;
    }
}

TEST_F(HttpServerTest, OversizedRequestsAreBoundedOrRefused) {
    StartServer();
    std::string manyHeaders = "GET / HTTP/1.0\r\n";
    for (int i = 0; i < 101; ++i)
        manyHeaders += "X-Filler: " + std::to_string(i) + "\r\n";
    EXPECT_EQ(Exchange(manyHeaders + "\r\n"), "");
    // A negative or huge length reads no body; the page is still served.
    for (const char* length : {"-1", "4096", "1e3"}) {
        const std::string answer = Exchange(std::string("POST /index.htm HTTP/1.0\r\nContent-Length: ") + length +
                                            "\r\n\r\nname=x");
        EXPECT_NE(answer.find("root 1.0.1"), std::string::npos) << length;
    }
    // An over-long line is cut; its rest is read as a header line.
    EXPECT_NE(Exchange("GET /index.htm " + std::string(5000, 'x') + "\r\n\r\n").find("root 1.0.1"), std::string::npos);
}

// A client that sends part of its request and then nothing, and one that stops taking its answer,
// hold their places only until their time-outs, and the others are answered meanwhile: an answer
// that comes while the silent client is still open was not held up by it. Each address holds one
// place here, so that the next connection from the non-reader's address is answered only once the
// non-reader was closed; the non-reader then finds its answer cut short.
TEST_F(HttpServerTest, SilentAndNonReadingClientsAreClosedByTheirTimeOutsAndDelayNoOther) {
    HttpSettings settings;
    settings.maxConnections = 3;
    settings.readTimeoutMs = 2000;
    settings.writeTimeoutMs = 1000;
    const ArchiveFiles files = {{"index.htm", "<html>root [HTTPSrvVersion]</html>"},
                                {"www\\manual.pdf", std::string(kManualSize, 'm')}};
    StartServer(settings, &files);
    LineClient nonReader(m_port, kLoopback + 2);
    ASSERT_TRUE(nonReader.IsConnected());
    ASSERT_EQ(platform::SetReceiveBufferSize(nonReader.Handle(), 4096), 0);
    nonReader.Send("GET /www/manual.pdf HTTP/1.0\r\n\r\n");  // and never reads it
    // Its answer has begun, so the manual was checked whole before the silent client's time runs.
    ASSERT_EQ(platform::WaitReadable(nonReader.Handle(),
                                     static_cast<int>(std::chrono::milliseconds(LineClient::kWait).count())),
              1);
    const auto silentConnected = std::chrono::steady_clock::now();
    LineClient silent(m_port, kLoopback + 1);
    ASSERT_TRUE(silent.IsConnected());
    silent.Send("GET /index.htm HTTP/1.0\r\n");  // and never the end of its header
    // When the silent client was first seen closed, and what it was sent before.
    std::optional<std::chrono::steady_clock::time_point> silentClosed;
    std::string silentHeard;
    const auto noteSilentClosed = [&](std::chrono::milliseconds bound) {
        if (silentClosed)
            return;
        silentHeard += silent.ReadToEnd(bound);
        if (silent.WaitForClose(0ms))
            silentClosed = std::chrono::steady_clock::now();
    };
    for (int i = 0; i < 10; ++i) {
        EXPECT_NE(Exchange("GET / HTTP/1.0\r\n\r\n").find("root 1.0.1"), std::string::npos) << i;
        noteSilentClosed(1ms);
        // A server that serves the others only once the silent client is gone fails here; later
        // answers may come after its time-out on a slow machine.
        EXPECT_TRUE(i > 0 || !silentClosed) << "the first answer came only once the silent client was closed";
    }
    LineClient next(m_port, kLoopback + 2);
    ASSERT_TRUE(next.IsConnected());
    next.Send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(next.ReadToEnd().find("root 1.0.1"), std::string::npos) << "the non-reader's place was never freed";
    EXPECT_LT(nonReader.ReadToEnd().size(), kManualSize) << "the non-reader was not closed by its time-out";
    noteSilentClosed(LineClient::kWait);
    ASSERT_TRUE(silentClosed) << "the silent client was not closed by its time-out";
    EXPECT_GE(*silentClosed - silentConnected, std::chrono::milliseconds(settings.readTimeoutMs))
        << "the silent client was closed before its time-out";
    EXPECT_EQ(silentHeard, "") << "the silent client was sent something before it was closed";
}

// Places: when every place is held by clients whose requests have not come, a newcomer displaces
// the one that has sent nothing for longest (the first here, which sent nothing at all) and is
// answered; a connection beyond its address's half waits its turn and is answered once a place is
// free.
TEST_F(HttpServerTest, SilentClientsCannotHoldEveryPlace) {
    HttpSettings settings;
    settings.maxConnections = 4;
    StartServer(settings);
    std::vector<std::unique_ptr<LineClient>> silent;
    for (const uint32_t address : {kLoopback, kLoopback, kLoopback + 1, kLoopback + 1}) {
        silent.push_back(std::make_unique<LineClient>(m_port, address));
        ASSERT_TRUE(silent.back()->IsConnected());
        if (silent.size() > 1)
            silent.back()->Send("GET /");
    }
    // Connections are taken in the order they came, so the four above hold their places by now.
    LineClient third(m_port, kLoopback);
    ASSERT_TRUE(third.IsConnected());
    third.Send("GET / HTTP/1.0\r\n\r\n");
    LineClient newcomer(m_port, kLoopback + 2);
    ASSERT_TRUE(newcomer.IsConnected());
    newcomer.Send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(newcomer.ReadToEnd().find("root 1.0.1"), std::string::npos);
    EXPECT_TRUE(silent.front()->WaitForClose()) << "the client silent longest gave way";
    EXPECT_NE(third.ReadToEnd().find("root 1.0.1"), std::string::npos) << "a connection beyond the half was refused";
    EXPECT_FALSE(silent.back()->WaitForClose(10ms)) << "the others still hold their places";
}

// Clients behind one address, many more than its share of places: each begins a request, and once
// all have begun theirs, each makes another on a fresh connection while the first still holds its
// place, then ends the first. Every request is answered: the connections beyond the address's
// share wait their turn.
TEST_F(HttpServerTest, ConnectionsBeyondAnAddressShareWaitTheirTurn) {
    HttpSettings settings;
    settings.maxConnections = 16;
    StartServer(settings);
    constexpr int kClients = 64;
    constexpr int kRequestPairs = 3;
    std::atomic<int> answered{0};
    std::barrier allBegun(kClients);
    std::barrier allAnswered(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            for (int i = 0; i < kRequestPairs; ++i) {
                LineClient first(m_port, kLoopback);
                first.Send("GET /www/index.htm HTTP/1.0\r\n");
                allBegun.arrive_and_wait();
                LineClient next(m_port, kLoopback);
                next.Send("GET / HTTP/1.0\r\n\r\n");
                first.Send("\r\n");
                answered += first.ReadToEnd().find("Read me") != std::string::npos;
                answered += next.ReadToEnd().find("root 1.0.1") != std::string::npos;
                // Nobody begins the next pair while another's requests are still open: a begun
                // request waiting at the barrier would hold its place for a client that waits
                // for that place.
                allAnswered.arrive_and_wait();
            }
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(answered.load(), kClients * kRequestPairs * 2);
}

// The connections waiting for a place are bounded: when they are that many, the address with the
// most of them gives up its newest one to another address's newcomer, and its own newcomers are
// closed, while an honest client's next connection waits its turn and is answered.
TEST_F(HttpServerTest, AnAddressThatFillsTheWaitingRoomGivesWayToAnother) {
    HttpSettings settings;
    settings.maxConnections = 2;
    settings.maxWaiting = 4;
    StartServer(settings);
    std::vector<std::unique_ptr<LineClient>> flood;
    for (int i = 0; i < 5; ++i) {
        flood.push_back(std::make_unique<LineClient>(m_port, kLoopback + 1));
        ASSERT_TRUE(flood.back()->IsConnected());
        flood.back()->Send("GET /");
    }
    LineClient honest(m_port, kLoopback + 2);
    ASSERT_TRUE(honest.IsConnected());
    honest.Send("GET /www/index.htm HTTP/1.0\r\n");
    LineClient honestNext(m_port, kLoopback + 2);
    ASSERT_TRUE(honestNext.IsConnected());
    honestNext.Send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(flood.back()->WaitForClose()) << "the newest connection of the address with the most waiting gave way";
    LineClient floodNext(m_port, kLoopback + 1);
    ASSERT_TRUE(floodNext.IsConnected());
    EXPECT_TRUE(floodNext.WaitForClose()) << "the address with the most waiting got one more";
    honest.Send("\r\n");
    EXPECT_NE(honest.ReadToEnd().find("Read me"), std::string::npos);
    EXPECT_NE(honestNext.ReadToEnd().find("root 1.0.1"), std::string::npos);
    EXPECT_FALSE(flood.front()->WaitForClose(10ms)) << "the flood's place is still its own";
}

TEST_F(HttpServerTest, PortSearchTakesTheNextFreePort) {
    StartServer();
    HttpSettings settings;
    settings.bindAddress = kLoopback;
    settings.port = m_port;
    HttpServer second(m_archive->Reader(), settings);
    const uint16_t port = second.StartOnPortOrNext(20);
    EXPECT_GT(port, m_port);
    EXPECT_LE(port, m_port + 19);
    HttpServer blocked(m_archive->Reader(), settings);
    EXPECT_EQ(blocked.StartOnPortOrNext(1), 0);
}

}  // namespace
}  // namespace updateserver
