// Small-page requests per second and their 99th-percentile latency with 8
// concurrent clients on 127.0.0.1: the update server's template HTTP server
// (one serving thread, includes expanded) beside the system's nginx (one
// worker process) serving the same page as a static file, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "platform/Socket.h"
#include "testing/ChildProcess.h"
#include "testing/LoopbackPort.h"
#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/http/HttpServer.h"
#include "updateserver/mkarc/ArchiveWriter.h"

namespace {

using namespace updateserver_bench;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 8;
constexpr int kRequestsPerClient = 400;
constexpr char kTemplatePage[] =
    "<html><head><title>Tovra update server</title></head><body><h1>Read me</h1>"
    "<p>Firmware images, the installer and the manuals are served here.</p>"
    "<p><small>Web server [HTTPSrvVersion]</small></p></body></html>\n";
constexpr char kStaticPage[] =
    "<html><head><title>Tovra update server</title></head><body><h1>Read me</h1>"
    "<p>Firmware images, the installer and the manuals are served here.</p>"
    "<p><small>Web server 1.0.1</small></p></body></html>\n";

struct Servers {
    Servers() {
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
        settings.bindAddress = 0x7F000001;
        settings.port = testing_support::UnusedLoopbackPort();
        http = std::make_unique<updateserver::HttpServer>(reader, settings);
        httpPort = http->StartOnPortOrNext(20);
        if (httpPort == 0)
            http.reset();
        StartNginx(folder);
    }
    ~Servers() {
        if (nginx)
            nginx->Terminate(std::chrono::seconds(5));
    }

    void StartNginx(const std::string& folder) {
        nginxPort = testing_support::UnusedLoopbackPort();
        std::ofstream(folder + "/nginx.conf")
            << "worker_processes 1;\ndaemon off;\npid " << folder << "/nginx.pid;\nerror_log " << folder
            << "/error.log;\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << folder << "/body;\n  proxy_temp_path " << folder << "/proxy;\n"
            << "  fastcgi_temp_path " << folder << "/fastcgi;\n  uwsgi_temp_path " << folder << "/uwsgi;\n"
            << "  scgi_temp_path " << folder << "/scgi;\n  types { text/html htm html; }\n"
            << "  server { listen 127.0.0.1:" << nginxPort << "; root " << folder << "/html; }\n}\n";
        nginx = std::make_unique<testing_support::ChildProcess>(std::vector<std::string>{
            "nginx", "-e", folder + "/error.log", "-p", folder, "-c", folder + "/nginx.conf"});
        if (!WaitForListener(nginxPort))
            nginx.reset();
    }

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

// One HTTP/1.0 request on a new connection, read to its end; false on failure.
bool FetchPage(uint16_t port) {
    const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Stream);
    static constexpr char kRequest[] = "GET /page.htm HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    bool ok = platform::ConnectSocket(socket, platform::MakeSockAddrIn(0x7F000001, port)) == 0 &&
              platform::SendBytes(socket, kRequest, sizeof kRequest - 1) == sizeof kRequest - 1;
    size_t total = 0;
    char buffer[4096];
    for (int count; ok && (count = platform::ReceiveBytes(socket, buffer, sizeof buffer)) > 0;)
        total += static_cast<size_t>(count);
    platform::CloseSocket(socket);
    return ok && total > sizeof kStaticPage;
}

void Serve(benchmark::State& state, uint16_t port, bool running) {
    if (!running) {
        state.SkipWithError("server did not start");
        return;
    }
    std::vector<double> latencies;
    int64_t requests = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> perClient(kClients);
        std::vector<std::thread> clients;
        bool failed = false;
        const auto started = Clock::now();
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                for (int i = 0; i < kRequestsPerClient; ++i) {
                    const auto begin = Clock::now();
                    if (!FetchPage(port))
                        failed = true;
                    perClient[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
                }
            });
        }
        for (auto& client : clients)
            client.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        if (failed)
            state.SkipWithError("a request failed");
        for (const auto& client : perClient)
            latencies.insert(latencies.end(), client.begin(), client.end());
        requests += kClients * kRequestsPerClient;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["requests"] = benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate);
    state.counters["p99_us"] = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
}

void BM_SmallPage8Clients_UpdateServer(benchmark::State& state) {
    Serve(state, TheServers().httpPort, TheServers().http != nullptr);
}
BENCHMARK(BM_SmallPage8Clients_UpdateServer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SmallPage8Clients_Nginx(benchmark::State& state) {
    Serve(state, TheServers().nginxPort, TheServers().nginx != nullptr);
}
BENCHMARK(BM_SmallPage8Clients_Nginx)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
