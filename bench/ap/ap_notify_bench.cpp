// How long a line event takes to reach the consoles: 128 consoles attached to one studio over
// TCP on 127.0.0.1; each iteration hands one line-state change to every console's device, as a
// director does on a ring, and times until the last console has read its notification. Beside
// it the floor: one framed record sent and echoed over a TCP_NODELAY loopback connection.
// Counters: p50 and p99 in microseconds.
#include "bench/Percentiles.h"
#include "directors/ap/APProtocol.h"
#include "directors/ap/APServer.h"
#include "directors/ap/tests/APFakeHub.h"
#include "foundation/FramedChannel.h"
#include "foundation/TaggedRecord.h"
#include "objects/net/CAPConnStream.h"
#include "objects/net/SockAddr.h"
#include "platform/Socket.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConsoles = 128;

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct SConsole {
    CAPConnStream stream;
    CFramedChannel channel;

    bool Open(uint16_t port) {
        if (stream.Connect("127.0.0.1", port) != 0)
            return false;
        static_cast<void>(platform::SetNoDelay(stream.GetHandle(), true));
        channel.AttachStream(&stream);
        return true;
    }
    // Sends the request and reads up to its reply; true on success.
    bool Ask(CTaggedRecord& request) {
        if (!channel.SendFrame(request))
            return false;
        for (CTaggedRecord record; channel.ReceiveFrame(record);) {
            if (static_cast<int32_t>(record.GetId()) == ap::MSG_REPLY)
                return record.GetInt(ap::tag::ENUM) < 1000;
        }
        return false;
    }
};

// The hub with its console service and the 128 attached consoles, made once.
struct SStudioRig {
    ap_fake::SActions actions;
    ap_fake::FakeStudio* studio = nullptr;
    std::unique_ptr<CAPServer> server;
    std::vector<std::unique_ptr<SConsole>> consoles;
    std::vector<HDirDeviceBase> devices;
    bool ready = false;

    SStudioRig() {
        studio = new ap_fake::FakeStudio("Morning", actions, {}, true);
        studio->AddRef();
        if (!ap_fake::SetUpHub() || !ap_fake::RegisterOnThisHub(studio))
            return;
        server = std::make_unique<CAPServer>(SAPClientOptions{}, kConsoles + 1);
        if (!server->Listen(0))
            return;
        server->Start();
        for (int i = 0; i < kConsoles; ++i) {
            auto console = std::make_unique<SConsole>();
            if (!console->Open(server->GetPort()) || !Join(*console))
                return;
            consoles.push_back(std::move(console));
        }
        devices = studio->TakeDevices();
        ready = devices.size() == static_cast<size_t>(kConsoles);
    }

    ~SStudioRig() {
        server.reset();
        consoles.clear();
        CAPClientThread::CloseAllAndWait();
        devices.clear();
        studio->Release();
    }

    static bool Join(SConsole& console) {
        CTaggedRecord connect;
        ap::StartMessage(connect, ap::REQ_CONNECT, 0);
        CTaggedRecord show;
        ap::StartMessage(show, ap::REQ_CONNECT_TO_SHOW, 0);
        CTaggedRecord attach;
        ap::StartMessage(attach, ap::REQ_ATTACH_AS_TALENT, 0);
        return connect.SetString(ap::tag::USER, "guest") && show.SetString(ap::tag::SHOW, "Morning") &&
               show.SetString(ap::tag::HOST, "hubA") && console.Ask(connect) && console.Ask(show) &&
               console.Ask(attach);
    }
};

void BM_RingToLastConsole(benchmark::State& state) {
    static SStudioRig rig;
    if (!rig.ready) {
        state.SkipWithError("the consoles could not be attached");
        return;
    }
    std::vector<double> latencies;
    int32_t time = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (const HDirDeviceBase& device : rig.devices)
            device.Notify(DeviceNotification::LineState(1, 0, 0x0301, time));
        for (const auto& console : rig.consoles) {
            CTaggedRecord record;
            if (!console->channel.ReceiveFrame(record) || record.GetInt(ap::tag::TIME) != time) {
                state.SkipWithError("a console lost its notification");
                return;
            }
        }
        latencies.push_back(MicrosecondsSince(start));
        ++time;
    }
    bench_support::ReportPercentiles(state, latencies);
}
BENCHMARK(BM_RingToLastConsole)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The floor: one line-state record sent and echoed over a TCP_NODELAY loopback connection.
void BM_FramedPingPongFloor(benchmark::State& state) {
    CTcpListenSocket listener;
    CSockAddr any;
    any.SetAny(0);
    platform::SockAddrIn bound{};
    if (listener.Listen(any) != 0 || platform::GetLocalAddress(listener.GetHandle(), &bound) != 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    SConsole client;
    if (!client.Open(platform::NetToHost16(bound.port))) {
        state.SkipWithError("no loopback connection");
        return;
    }
    CAPConnStream echoStream;
    CSockAddr peer;
    if (listener.Accept(&echoStream, &peer) != 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    static_cast<void>(platform::SetNoDelay(echoStream.GetHandle(), true));
    std::thread echo([&echoStream] {
        CFramedChannel channel;
        channel.AttachStream(&echoStream);
        for (CTaggedRecord record; channel.ReceiveFrame(record);) {
            if (!channel.SendFrame(record))
                return;
        }
    });
    CTaggedRecord ping;
    ap::StartMessage(ping, ap::MSG_LINE_STATE, 0);
    ping.SetInt(ap::tag::LINE, 1);
    ping.SetInt(ap::tag::COL, 0);
    ping.SetInt(ap::tag::STAT, 0x0301);
    ping.SetInt(ap::tag::TIME, 0);
    std::vector<double> latencies;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        CTaggedRecord pong;
        if (!client.channel.SendFrame(ping) || !client.channel.ReceiveFrame(pong)) {
            state.SkipWithError("the echo stopped");
            break;
        }
        latencies.push_back(MicrosecondsSince(start));
    }
    client.stream.Shutdown();
    echo.join();
    bench_support::ReportPercentiles(state, latencies);
}
BENCHMARK(BM_FramedPingPongFloor)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
