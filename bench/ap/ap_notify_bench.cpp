// How long a line event takes to reach the consoles: 128 consoles attached to one studio over
// TCP on 127.0.0.1; each iteration hands one line-state change to every console's device, as a
// director does on a ring, and times until the last console has read its notification. Beside
// it the floor: the same 128 notifications, each written by a thread of its console's own.
// Counters: p50 and p99 in microseconds.
#include "bench/Percentiles.h"
#include "directors/ap/APProtocol.h"
#include "directors/ap/APServer.h"
#include "directors/ap/tests/APFakeHub.h"
#include "foundation/FramedChannel.h"
#include "foundation/TaggedRecord.h"
#include "objects/interfaces/DeviceNotification.h"
#include "objects/net/CAPConnStream.h"
#include "objects/net/SockAddr.h"
#include "platform/Socket.h"
#include "platform/SocketByteOrder.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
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

// The floor: the best a thread-per-console design does with the same 128 notifications. Each
// console has a writer thread of its own, woken through its own condition variable with the
// notification in hand (a futex wake, as the console devices' queues); it encodes the console's
// line-state record into a buffer it reuses and writes the frame with one send on a TCP_NODELAY
// loopback connection. The consoles are read as above.
class CFloorWriter {
public:
    explicit CFloorWriter(std::unique_ptr<CAPConnStream> stream)
        : m_pStream(std::move(stream)), m_thread([this] { Run(); }) {}
    ~CFloorWriter() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bStopping = true;
        }
        m_ready.notify_one();
        m_thread.join();
    }
    CFloorWriter(const CFloorWriter&) = delete;
    CFloorWriter& operator=(const CFloorWriter&) = delete;

    // Hands the writer its next notification; the last one must have been taken.
    void Notify(const DeviceNotification& notification) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_notification = notification;
        }
        m_ready.notify_one();
    }

private:
    void Run() {
        CTaggedRecord record;
        std::array<uint8_t, CFramedChannel::kHeaderSize + 64> frame{};
        for (;;) {
            DeviceNotification notification;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_ready.wait(lock, [this] { return m_bStopping || m_notification.has_value(); });
                if (m_bStopping)
                    return;
                notification = std::move(*m_notification);
                m_notification.reset();
            }
            ap::StartMessage(record, ap::MSG_LINE_STATE, 0);
            record.SetInt(ap::tag::LINE, notification.line);
            record.SetInt(ap::tag::COL, notification.column);
            record.SetInt(ap::tag::STAT, notification.state);
            record.SetInt(ap::tag::TIME, notification.time);
            const size_t length = record.Serialize(frame.data() + CFramedChannel::kHeaderSize,
                                                   frame.size() - CFramedChannel::kHeaderSize);
            platform::StoreBig32(frame.data(), static_cast<uint32_t>(length));
            platform::StoreBig32(frame.data() + 4, static_cast<uint32_t>(length) ^ CFramedChannel::kLengthMask);
            const size_t size = CFramedChannel::kHeaderSize + length;
            if (platform::SendBytes(m_pStream->GetHandle(), frame.data(), size) != static_cast<int>(size))
                return;
        }
    }

    std::unique_ptr<CAPConnStream> m_pStream;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::optional<DeviceNotification> m_notification;  // guarded by m_lock
    bool m_bStopping = false;                          // guarded by m_lock
    std::thread m_thread;
};

void BM_ThreadPerConsoleFloor(benchmark::State& state) {
    CTcpListenSocket listener;
    CSockAddr any;
    any.SetAny(0);
    platform::SockAddrIn bound{};
    if (listener.Listen(any) != 0 || platform::GetLocalAddress(listener.GetHandle(), &bound) != 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    std::vector<std::unique_ptr<SConsole>> consoles;
    std::vector<std::unique_ptr<CFloorWriter>> writers;
    for (int i = 0; i < kConsoles; ++i) {
        auto console = std::make_unique<SConsole>();
        auto stream = std::make_unique<CAPConnStream>();
        CSockAddr peer;
        if (!console->Open(platform::NetToHost16(bound.port)) || listener.Accept(stream.get(), &peer) != 0) {
            state.SkipWithError("no loopback connection");
            return;
        }
        static_cast<void>(platform::SetNoDelay(stream->GetHandle(), true));
        consoles.push_back(std::move(console));
        writers.push_back(std::make_unique<CFloorWriter>(std::move(stream)));
    }
    std::vector<double> latencies;
    int32_t time = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (const auto& writer : writers)
            writer->Notify(DeviceNotification::LineState(1, 0, 0x0301, time));
        for (const auto& console : consoles) {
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
BENCHMARK(BM_ThreadPerConsoleFloor)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
