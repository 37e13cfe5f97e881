// The hub's shell as a terminal program.
#include "shell/startup/HubShell.h"

#include "foundation/TraceModule.h"
#include "platform/StopSignals.h"
#include "platform/ThreadStart.h"
#include "shell/startup/HubMain.h"

#include <cstdio>
#include <cstring>
#include <thread>

// The base sink is sized for kTraceModuleCount modules, and module 0 is enabled whatever the list
// holds.
CLogView::CLogView(std::FILE* stream, const std::vector<uint32_t>& modules)
    : CTraceSink(kTraceModuleCount), m_pStream(stream) {
    EnableModule(0, true);
    for (uint32_t module : modules)
        EnableModule(module, true);
    Register();
}

CLogView::~CLogView() { Unregister(); }

void CLogView::Write(uint32_t, const char* line) {
    char text[kLineSize];
    // At most kLineSize - 1 (1023) characters are copied; the cut at the first CR or LF then drops
    // the rest, so "ab\r\ncd" prints as "ab".
    std::snprintf(text, sizeof text, "%s", line);
    text[std::strcspn(text, "\r\n")] = '\0';
    // Only the print and the flush are under the lock, so lines from several threads never
    // interleave.
    std::lock_guard hold(m_lock);
    std::fprintf(m_pStream, "%s\n", text);
    std::fflush(m_pStream);
}

int RunHubShell(CHubStartParams& params, const std::vector<uint32_t>& traceModules) {
    if (!platform::BlockStopSignals()) {
        std::fputs("corvane: the stop signals cannot be blocked\n", stderr);
        return 1;
    }

    std::printf("TovraHub - %s\n", params.version);
    std::fflush(stdout);
    CLogView view(stdout, traceModules);
    std::thread hub = platform::StartThread([&params] { static_cast<void>(HubMainThread(&params)); });
    static_cast<void>(platform::WaitForStopSignal());
    // The flag is raised only after SIGINT or SIGTERM; join then waits for the whole teardown.
    params.stop.store(1);
    hub.join();
    // Every thread of the hub has ended: the last line says the stop was clean.
    view.Write(0, "corvane stopped\n");
    return 0;
}
