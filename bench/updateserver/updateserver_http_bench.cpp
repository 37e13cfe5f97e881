// Small-page requests a second, their 99th-percentile latency and the failed
// requests, with 8 and 64 connections at once from 127.0.0.1: the update
// server's template HTTP server (includes expanded) beside the system's nginx
// (one worker process) serving the same page as a static file, in five
// interleaved rounds of the same run. The whole run, nginx included, is kept
// on the same two processors, and 16 client threads (fewer when there are
// fewer connections) share them. Each request is an HTTP/1.0 GET on a new
// connection, which both servers answer and close. The last benchmark gives
// each side's median and range over the rounds, the machine's load at each
// round, and the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "testing/ChildProcess.h"
#include "testing/LoopbackPort.h"
#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/http/HttpServer.h"
#include "updateserver/mkarc/ArchiveWriter.h"

namespace {

using namespace updateserver_bench;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kRounds = 5;
constexpr int kClientThreads = 16;
constexpr std::array kConnections = {8, 64};
// A round makes 3200 requests with 8 connections and 9600 with 64.
constexpr int RequestsPerRound(int connections) { return connections == 8 ? 3200 : 9600; }
// How long a client waits for any of its open connections to become readable before counting all
// of them as failed.
constexpr auto kAnswerBound = std::chrono::seconds(10);

// The archive's copy of the page. The update server expands [HTTPSrvVersion] in it, while nginx
// serves kStaticPage, which is the same text with a version already written in.
constexpr char kTemplatePage[] =
    "<html><head><title>Tovra update server</title></head><body><h1>Read me</h1>"
    "<p>Firmware images, the installer and the manuals are served here.</p>"
    "<p><small>Web server [HTTPSrvVersion]</small></p></body></html>\n";
constexpr char kStaticPage[] =
    "<html><head><title>Tovra update server</title></head><body><h1>Read me</h1>"
    "<p>Firmware images, the installer and the manuals are served here.</p>"
    "<p><small>Web server 1.0.1</small></p></body></html>\n";
// The request is HTTP/1.0 with no keep-alive, so each server answers and closes, and that close
// marks the end of the answer.
constexpr char kRequest[] = "GET /page.htm HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// The first two processors this process may use; the run stays on them.
std::vector<int> TwoProcessors() {
    // Returns fewer than two when the process may use only one.
    std::vector<int> processors = platform::AllowedProcessors();
    processors.resize(std::min<size_t>(processors.size(), 2));
    return processors;
}

struct Servers {
    Servers() {
        // Called before nginx is started and before any client thread exists, so both are started
        // from a thread this has already restricted. If it fails, every round skips.
        bKeptOnTwoProcessors = platform::KeepCurrentThreadOn(TwoProcessors());
        const std::string folder = ScratchFolder() + "/http";
        std::filesystem::create_directories(folder + "/html");
        std::ofstream(folder + "/page.htm") << kTemplatePage;
        std::ofstream(folder + "/html/page.htm") << kStaticPage;
        std::ofstream(folder + "/stub") << "stub";
        std::string why;
        if (!mkarc::WriteArchive(folder + "/server.arc", folder + "/stub", {{"page.htm", folder + "/page.htm"}}, why) ||
            !reader.Open(folder + "/server.arc"))
            return;
        updateserver::HttpSettings settings;
        settings.bindAddress = kLoopback;
        settings.port = testing_support::UnusedLoopbackPort();
        http = std::make_unique<updateserver::HttpServer>(reader, settings);
        // StartOnPortOrNext(20) returns the port it bound, or 0 when it bound none. A 0 leaves
        // http null, so the update server's rounds skip.
        httpPort = http->StartOnPortOrNext(20);
        if (httpPort == 0)
            http.reset();
        StartNginx(folder);
    }
    ~Servers() {
        if (nginx)
            nginx->Terminate(std::chrono::seconds(5));
    }

    // Its worker runs as root when the run does, so that it may read the
    // scratch folder, which only its owner may enter.
    void StartNginx(const std::string& folder) {
        nginxPort = testing_support::UnusedLoopbackPort();
        // One worker runs in the foreground, with every temporary path and log inside the folder.
        // The root is folder/html, where the static copy is page.htm.
        std::ofstream(folder + "/nginx.conf")
            << "worker_processes 1;\ndaemon off;\nuser root;\npid " << folder << "/nginx.pid;\nerror_log " << folder
            << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << folder << "/body;\n  proxy_temp_path " << folder << "/proxy;\n"
            << "  fastcgi_temp_path " << folder << "/fastcgi;\n  uwsgi_temp_path " << folder << "/uwsgi;\n"
            << "  scgi_temp_path " << folder << "/scgi;\n  types { text/html htm html; }\n"
            << "  server { listen 127.0.0.1:" << nginxPort << "; root " << folder << "/html; }\n}\n";
        nginx = std::make_unique<testing_support::ChildProcess>(
            std::vector<std::string>{"nginx", "-e", folder + "/error.log", "-p", folder, "-c", folder + "/nginx.conf"});
        if (!WaitForListener(nginxPort))
            nginx.reset();
    }

    bool bKeptOnTwoProcessors = false;
    archive::FileArchiveReader reader;
    std::unique_ptr<updateserver::HttpServer> http;
    uint16_t httpPort = 0;
    std::unique_ptr<testing_support::ChildProcess> nginx;
    uint16_t nginxPort = 0;
};

Servers& TheServers() {
    static Servers servers;
    return servers;
}

// What the clients of one round saw.
struct Tally {
    // Microseconds from Begin to the close of each whole answer. Requests that could not connect,
    // send, finish in time or read whole are counted in failed instead.
    std::vector<double> latenciesUs;
    int failed = 0;
};

// One request in flight: its connection, when it began, what came back.
struct Fetch {
    platform::SocketHandle socket = platform::kInvalidSocket;
    Clock::time_point begin;
    std::string answer;
};

// The answer must start with an HTTP/1 status line, carry 200 and be longer than sizeof
// kStaticPage, which is the page's length plus its terminating null.
bool IsWholeAnswer(const std::string& answer) {
    return answer.rfind("HTTP/1.", 0) == 0 && answer.find(" 200 ") != std::string::npos &&
           answer.size() > sizeof kStaticPage;
}

// Connects and sends the request; false (the request failed) when either fails.
bool Begin(uint16_t port, Fetch& fetch) {
    // The start time is taken before the socket is opened, so a latency includes connecting and
    // sending.
    fetch.begin = Clock::now();
    fetch.answer.clear();
    fetch.socket = platform::OpenSocket(platform::SocketKind::Stream);
    if (fetch.socket == platform::kInvalidSocket)
        return false;
    if (platform::ConnectSocket(fetch.socket, platform::MakeSockAddrIn(kLoopback, port)) == 0 &&
        platform::SendBytes(fetch.socket, kRequest, sizeof kRequest - 1) == sizeof kRequest - 1)
        return true;
    platform::CloseSocket(fetch.socket);
    fetch.socket = platform::kInvalidSocket;
    return false;
}

// One client thread: keeps `connections` requests in flight, each on a new
// connection, until it has made `requests`.
void RunClient(uint16_t port, int connections, int requests, Tally& tally) {
    std::vector<Fetch> open;
    int begun = 0;
    const auto beginNext = [&] {
        // Tops up to connections requests in flight. Every start counts toward requests, even one
        // that fails at once.
        while (begun < requests && static_cast<int>(open.size()) < connections) {
            ++begun;
            Fetch fetch;
            if (Begin(port, fetch))
                open.push_back(std::move(fetch));
            else
                ++tally.failed;
        }
    };
    beginNext();
    std::vector<platform::SocketHandle> sockets;
    // One flag per connection is enough, since open never holds more than connections entries.
    std::unique_ptr<bool[]> ready(new bool[static_cast<size_t>(connections)]);
    char buffer[4096];
    while (!open.empty()) {
        sockets.clear();
        for (const Fetch& fetch : open)
            sockets.push_back(fetch.socket);
        const int count = platform::WaitAnyReadable(sockets.data(), ready.get(), sockets.size(),
                                                    static_cast<int>(std::chrono::milliseconds(kAnswerBound).count()));
        // A count of zero or less means nothing was ready within kAnswerBound or the wait failed.
        // Every open request then counts as failed, and fresh ones start.
        if (count <= 0) {
            tally.failed += static_cast<int>(open.size());
            for (const Fetch& fetch : open)
                platform::CloseSocket(fetch.socket);
            open.clear();
            beginNext();
            continue;
        }
        // Walks backward so erasing open[i] does not move the entries still to visit. Those
        // entries keep matching sockets and ready by index.
        for (size_t i = sockets.size(); i-- > 0;) {
            if (!ready[i])
                continue;
            Fetch& fetch = open[i];
            const int received = platform::ReceiveBytes(fetch.socket, buffer, sizeof buffer);
            if (received > 0) {
                fetch.answer.append(buffer, static_cast<size_t>(received));
                continue;
            }
            // A zero count ends the answer, and only a whole answer records a latency.
            if (received == 0 && IsWholeAnswer(fetch.answer))
                tally.latenciesUs.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - fetch.begin).count());
            else
                ++tally.failed;
            platform::CloseSocket(fetch.socket);
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // Refills the slots freed during this pass.
        beginNext();
    }
}

enum class Side { UpdateServer, Nginx };
constexpr std::array kSides = {Side::UpdateServer, Side::Nginx};
const char* NameOf(Side side) {
    switch (side) {
    case Side::UpdateServer:
        return "UpdateServer";
    case Side::Nginx:
        return "Nginx";
    }
    return "";
}

struct RoundResult {
    double requestsPerSecond = 0;
    double p99Us = 0;
    int failed = 0;
    double load = 0;
};

// Every round's result, by number of connections and side.
std::vector<RoundResult>& Results(int connections, Side side) {
    static std::vector<RoundResult> results[kConnections.size()][kSides.size()];
    // Row 0 is 8 connections and row 1 is any other count; column 0 is the update server. The
    // vectors live for the whole run so the summary can read every round.
    const size_t row = connections == kConnections[0] ? 0 : 1;
    return results[row][side == Side::UpdateServer ? 0 : 1];
}

double LoadNow() {
    // The first field is the one-minute load average. The result is 0 if the file cannot be read.
    std::ifstream file("/proc/loadavg");
    double load = 0;
    file >> load;
    return load;
}

void RunRound(benchmark::State& state, Side side, int connections) {
    Servers& servers = TheServers();
    const bool running = side == Side::UpdateServer ? servers.http != nullptr : servers.nginx != nullptr;
    if (!running || !servers.bKeptOnTwoProcessors) {
        state.SkipWithError(running ? "could not keep the run on two processors" : "server did not start");
        return;
    }
    const uint16_t port = side == Side::UpdateServer ? servers.httpPort : servers.nginxPort;
    // With 8 connections: 8 threads, each with 1 connection and 400 requests. With 64: 16 threads,
    // each with 4 connections and 600 requests.
    const int threads = std::min(kClientThreads, connections);
    const int requests = RequestsPerRound(connections);
    RoundResult result;
    // Read once, before any request of the round starts.
    result.load = LoadNow();
    std::vector<double> latencies;
    // Registered with Iterations(1), so this body runs once. The manual time is the wall time from
    // the first client's start to the last join.
    for (auto _ : state) {
        std::vector<Tally> tallies(static_cast<size_t>(threads));
        std::vector<std::thread> clients;
        const auto started = Clock::now();
        for (int c = 0; c < threads; ++c)
            clients.emplace_back([&, c] {
                RunClient(port, connections / threads, requests / threads, tallies[static_cast<size_t>(c)]);
            });
        for (auto& client : clients)
            client.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        for (const Tally& tally : tallies) {
            latencies.insert(latencies.end(), tally.latenciesUs.begin(), tally.latenciesUs.end());
            result.failed += tally.failed;
        }
        // Only whole answers count toward the rate; failed requests lower nothing but the count.
        result.requestsPerSecond = static_cast<double>(latencies.size()) / seconds;
    }
    std::sort(latencies.begin(), latencies.end());
    // The 99th-percentile index, e.g. 3200 latencies give index 3168.
    result.p99Us = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
    Results(connections, side).push_back(result);
    state.counters["req_per_s"] = result.requestsPerSecond;
    state.counters["p99_us"] = result.p99Us;
    state.counters["failed"] = result.failed;
    state.counters["load"] = result.load;
}

struct Spread {
    double median = 0;
    double least = 0;
    double most = 0;
};

Spread SpreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    // The middle of the sorted values, which is index 2 for five rounds. values is a copy, so the
    // caller's order is unchanged.
    return {values[values.size() / 2], values.front(), values.back()};
}

// Each side's median and range over the rounds, the failed requests, the
// load at each round, and the update server's median over nginx's.
void BM_SmallPage_Summary(benchmark::State& state) {
    // Runs the library's iteration loop empty, since there is nothing to time. The report is built
    // after it.
    for (auto _ : state) {
    }
    for (const int connections : kConnections) {
        Spread rates[kSides.size()], p99s[kSides.size()];
        for (size_t s = 0; s < kSides.size(); ++s) {
            std::vector<double> rate, p99;
            int failed = 0;
            std::string loads;
            for (const RoundResult& round : Results(connections, kSides[s])) {
                rate.push_back(round.requestsPerSecond);
                p99.push_back(round.p99Us);
                failed += round.failed;
                // to_string prints six decimals, and the first five characters are kept, e.g.
                // 0.730000 becomes "0.730".
                loads += " " + std::to_string(round.load).substr(0, 5);
            }
            rates[s] = SpreadOf(rate);
            p99s[s] = SpreadOf(p99);
            std::fprintf(stderr,
                         "%2d connections %-12s req/s %8.0f [%.0f..%.0f]  p99 %7.0f us [%.0f..%.0f]  failed %d  "
                         "load%s\n",
                         connections, NameOf(kSides[s]), rates[s].median, rates[s].least, rates[s].most, p99s[s].median,
                         p99s[s].least, p99s[s].most, failed, loads.c_str());
            state.counters[std::string(NameOf(kSides[s])) + "_failed_" + std::to_string(connections)] = failed;
        }
        // A ratio above 1 means the update server's median is the larger one. The ratio is 0 when
        // nginx has no median above zero.
        const double rateRatio = rates[1].median > 0 ? rates[0].median / rates[1].median : 0;
        const double p99Ratio = p99s[1].median > 0 ? p99s[0].median / p99s[1].median : 0;
        std::fprintf(stderr, "%2d connections update server / nginx: req/s %.2fx  p99 %.2fx\n", connections, rateRatio,
                     p99Ratio);
        state.counters["req_ratio_" + std::to_string(connections)] = rateRatio;
        state.counters["p99_ratio_" + std::to_string(connections)] = p99Ratio;
    }
}

// The rounds one after the other, each round measuring both sides at each
// number of connections; the side that goes first changes every round.
[[maybe_unused]] const bool kRoundsRegistered = [] {
    for (int round = 1; round <= kRounds; ++round) {
        for (const int connections : kConnections) {
            for (size_t turn = 0; turn < kSides.size(); ++turn) {
                // Round 1 starts with nginx, since (0 + 1) % 2 is 1. Round 2 starts with the
                // update server, and the order keeps alternating.
                const Side side = kSides[(turn + static_cast<size_t>(round)) % kSides.size()];
                const std::string name = std::string("BM_SmallPage/round:") + std::to_string(round) +
                                         "/connections:" + std::to_string(connections) + "/" + NameOf(side);
                benchmark::RegisterBenchmark(
                    name.c_str(), [side, connections](benchmark::State& state) { RunRound(state, side, connections); })
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    // Registered last, so it runs after every round and reads their results.
    benchmark::RegisterBenchmark("BM_SmallPage_Summary", BM_SmallPage_Summary)->Iterations(1);
    return true;
}();

}  // namespace
