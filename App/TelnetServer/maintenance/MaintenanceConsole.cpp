// The start and stop of the maintenance console and its trace feed.
#include "TelnetServer/maintenance/MaintenanceConsole.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "RegistryAccess/NetRegCommon.h"
#include "RegistryAccess/RegKey.h"
#include "RegistryAccess/TelnetSettings.h"
#include "TelnetServer/maintenance/TTNetServer.h"
#include "TelnetServer/maintenance/TelnetDispatcher.h"
#include "foundation/TraceModules.h"
#include "foundation/TraceSink.h"

namespace {

// Passed to Listen as the address, so the console listens on every local address.
constexpr uint32_t kEveryAddress = 0;
constexpr uint32_t kTraceModules = 100;

// Copies the board layer's trace lines to the dispatcher, with the line end
// a terminal expects.
class CBoardTraceFeed final : public CTraceSink {
public:
    // Only the five board-layer modules listed here are switched on for this sink.
    explicit CBoardTraceFeed(CTelnetDispatcher& dispatcher) : CTraceSink(kTraceModules), m_dispatcher(dispatcher) {
        for (const TraceModuleId& module :
             {trace_modules::kNetAccessLine, trace_modules::kNetAccessPort, trace_modules::kNetAccessBoard,
              trace_modules::kNetAccessApi, trace_modules::kNetTraceStuff})
            EnableModule(module.number, true);
    }
    ~CBoardTraceFeed() override { Unregister(); }

    // Each LF gets a CR after it. Copying stops while at least two bytes remain, so an LF and its
    // CR always fit together, and a longer line is cut there. No terminator is added, because the
    // length is passed. For example, "ab\n" becomes "ab\n\r" with length 4.
    void Write(uint32_t, const char* line) override {
        char text[CTraceTextMsg::kTextSize];
        std::size_t length = 0;
        for (const char* p = line; *p != '\0' && length + 2 <= sizeof text; ++p) {
            text[length++] = *p;
            if (*p == '\n')
                text[length++] = '\r';
        }
        m_dispatcher.SendText(text, length);
    }

private:
    CTelnetDispatcher& m_dispatcher;
};

// The three parts one running console owns. StopMaintenanceConsole resets them one by one in a
// fixed order rather than relying on member order.
struct SConsole {
    std::unique_ptr<CTelnetServer> server;
    std::unique_ptr<CTelnetDispatcher> dispatcher;
    std::unique_ptr<CBoardTraceFeed> feed;
};

std::mutex g_lock;
std::unique_ptr<SConsole> g_console;  // guarded by g_lock
// The server the dispatcher broadcasts to; set before the dispatcher starts
// and cleared only after it has stopped.
std::atomic<CTelnetServer*> g_broadcastServer{nullptr};

// The dispatcher thread calls this without g_lock, so the server is read from the atomic. When it
// is null, the text is dropped.
void BroadcastToSessions(const char* text, std::size_t length) {
    if (CTelnetServer* server = g_broadcastServer.load())
        server->Broadcast(text, length);
}

}  // namespace

uint16_t ReadMaintenancePort() {
    CRegKey root;
    if (!root.Open(kHubSettingsKey, false, false))
        return CTelnetServer::kDefaultPort;
    const uint32_t port = root.GetDword(kTelnetSubkey, kMaintenancePortValue, CTelnetServer::kDefaultPort);
    // A stored 0 or a value above 65535, such as 70000, is not a port and falls back to the
    // default.
    return port == 0 || port > 0xFFFF ? CTelnetServer::kDefaultPort : static_cast<uint16_t>(port);
}

bool StartMaintenanceConsole(uint16_t port) { return StartMaintenanceConsoleOn(kEveryAddress, port, {}); }

// Everything runs under g_lock, so a second start is refused. If Listen fails, the local console
// is destroyed and no global has been touched.
bool StartMaintenanceConsoleOn(uint32_t address, uint16_t port, const SMaintenanceTimings& timings) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_console)
        return false;
    auto console = std::make_unique<SConsole>();
    console->server = std::make_unique<CTelnetServer>(CTelnetServer::kDefaultClients, timings);
    if (!console->server->Listen(address, port))
        return false;
    // Set before the dispatcher starts, because the dispatcher may broadcast as soon as it runs.
    g_broadcastServer = console->server.get();
    console->dispatcher = std::make_unique<CTelnetDispatcher>(&BroadcastToSessions);
    console->dispatcher->Start();
    // The feed is registered last, once the dispatcher runs, so no trace line reaches a dispatcher
    // that has not started.
    console->feed = std::make_unique<CBoardTraceFeed>(*console->dispatcher);
    console->feed->Register();
    g_console = std::move(console);
    return true;
}

// Teardown runs in reverse. The feed goes first so trace lines stop, then the dispatcher and its
// thread, then the broadcast pointer, and only then the server. This way no broadcast ever reaches
// a destroyed server.
void StopMaintenanceConsole() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_console)
        return;
    g_console->feed.reset();
    g_console->dispatcher.reset();
    g_broadcastServer = nullptr;
    g_console->server.reset();
    g_console.reset();
}

uint16_t MaintenanceConsolePort() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_console ? g_console->server->GetPort() : 0;
}

CTelnetServer* MaintenanceServer() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_console ? g_console->server.get() : nullptr;
}

// Holding g_lock keeps StopMaintenanceConsole from destroying the dispatcher during SendText.
void MaintenanceSendText(const char* text, std::size_t length) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_console)
        g_console->dispatcher->SendText(text, length);
}

uint64_t MaintenanceDroppedTexts() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_console ? g_console->dispatcher->DroppedTexts() : 0;
}
