// CFarConnects: far ends of remote legs asked again until they connect.
#include "HubAudio/FarConnects.h"

#include "HubAudio/Conn64Remote.h"
#include "foundation/Trace.h"

#include <atomic>
#include <cstdio>

TRACE_MODULE_OF(trace_modules::kRc64);

namespace {

std::atomic<CFarConnects*> g_instance{nullptr};

bool SameAddress(const NodeAddress& a, const NodeAddress& b) {
    return a.Matches(b.GetHost(), b.GetDevice(), b.GetChannel());
}

}  // namespace

bool FarConnect::operator==(const FarConnect& other) const {
    return SameAddress(endpoint, other.endpoint) && SameAddress(spanEnd, other.spanEnd);
}

CFarConnects* CFarConnects::Instance() { return g_instance.load(); }

void CFarConnects::Install(CFarConnects* connects) { g_instance.store(connects); }

void CFarConnects::Uninstall(CFarConnects* connects) { g_instance.compare_exchange_strong(connects, nullptr); }

CFarConnects::CFarConnects(ConnectFunction connect)
    : m_connect(std::move(connect)),
      m_asking("FarConnects",
               {[this](const FarConnect& far) { return AskFarManager(far); },
                [](const FarConnect& far) { Conn64Remote::FarEndConnected(far.spanEnd); },
                [](const FarConnect& far) { return far.GetHost(); }},
               kPeriodMs) {}

void CFarConnects::ForgetSpanEnd(const NodeAddress& spanEnd) {
    m_asking.RemoveIf([&spanEnd](const FarConnect& far) { return SameAddress(far.spanEnd, spanEnd); });
}

void CFarConnects::ForgetHost(uint32_t host) {
    m_asking.RemoveIf([host](const FarConnect& far) { return far.GetHost() == host; });
    m_failures.Forget(host);
}

bool CFarConnects::AskFarManager(const FarConnect& far) {
    bool connected = false;
    if (m_connect) {
        connected = m_connect(far);
    } else if (HRemoteConManBase manager = FindRemoteConMan(far.GetHost()); manager.IsValid()) {
        connected = manager.ConnectByRef(far.endpoint, far.spanEnd);
    }
    char text[64];
    std::snprintf(text, sizeof text, "RC64: ConnByRef Failed on %08x\n", far.GetHost());
    if (!connected) {
        TRACE_SOURCE_FAILURE(m_failures, far.GetHost(), text);
        return false;
    }
    TRACE_SOURCE_FAILURE_CLEARED(m_failures, far.GetHost(), text);
    return true;
}
