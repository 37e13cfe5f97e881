// CFarConnects: far ends and spans of remote legs asked again until they are answered.
#include "HubAudio/FarConnects.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Conn64Remote.h"
#include "foundation/Trace.h"
#include "platform/Clock.h"

#include <atomic>
#include <cstdio>

TRACE_MODULE_OF(trace_modules::kRc64);

namespace {

// Holds the installed instance; it is atomic so that Instance may be read from any thread while
// CAudioManagers installs or uninstalls it.
std::atomic<CFarConnects*> g_instance{nullptr};

// Two addresses are the same when the first matches the second's host, device and channel. The
// equality operators below leave sinceMs out, so two asks that differ only in when they were first
// asked compare equal.
bool SameAddress(const NodeAddress& a, const NodeAddress& b) {
    return a.Matches(b.GetHost(), b.GetDevice(), b.GetChannel());
}

}  // namespace

bool FarConnect::operator==(const FarConnect& other) const {
    return SameAddress(endpoint, other.endpoint) && SameAddress(spanEnd, other.spanEnd);
}

bool FarSpan::operator==(const FarSpan& other) const {
    return allocator == other.allocator && requester == other.requester && SameAddress(first, other.first) &&
           SameAddress(second, other.second);
}

CFarConnects* CFarConnects::Instance() { return g_instance.load(); }

void CFarConnects::Install(CFarConnects* connects) { g_instance.store(connects); }

// The store is cleared only while the given instance is still the installed one, so uninstalling
// an older instance after a newer one was installed leaves the newer one in place.
void CFarConnects::Uninstall(CFarConnects* connects) { g_instance.compare_exchange_strong(connects, nullptr); }

// The second callback handles an answered ask. A span's answer was already posted by AskForSpan,
// so only a far end is marked done there.
CFarConnects::CFarConnects(ConnectFunction connect)
    : m_connect(std::move(connect)),
      m_asking("FarConnects",
               {[this](const FarAsk& ask) { return Ask(ask); },
                [](const FarAsk& ask) {
                    // An answered span went to the audio system thread as it was answered.
                    if (const FarConnect* far = std::get_if<FarConnect>(&ask))
                        Conn64Remote::FarEndConnected(far->spanEnd);
                },
                &CFarConnects::HostOf},
               kPeriodMs) {}

void CFarConnects::Add(const NodeAddress& endpoint, const NodeAddress& spanEnd) {
    m_asking.Add(FarConnect{endpoint, spanEnd, platform::MonotonicMs()});
}

void CFarConnects::AddSpan(uint32_t allocator, uint32_t requester, const NodeAddress& first,
                           const NodeAddress& second) {
    m_asking.Add(FarSpan{allocator, requester, first, second, platform::MonotonicMs()});
}

void CFarConnects::ForgetSpanEnd(const NodeAddress& spanEnd) {
    m_asking.RemoveIf([&spanEnd](const FarAsk& ask) {
        const FarConnect* far = std::get_if<FarConnect>(&ask);
        return far != nullptr && SameAddress(far->spanEnd, spanEnd);
    });
}

void CFarConnects::ForgetSpan(const NodeAddress& first, const NodeAddress& second) {
    m_asking.RemoveIf([&first, &second](const FarAsk& ask) {
        const FarSpan* span = std::get_if<FarSpan>(&ask);
        return span != nullptr && SameAddress(span->first, first) && SameAddress(span->second, second);
    });
}

// Drops asks of both kinds whose host is this one, meaning a far end's endpoint host or a span's
// allocator, as HostOf gives it.
void CFarConnects::ForgetHost(uint32_t host) {
    m_asking.RemoveIf([host](const FarAsk& ask) { return HostOf(ask) == host; });
    m_connectFailures.Forget(host);
    m_spanFailures.Forget(host);
}

// A FarConnect's host is its endpoint's host and a FarSpan's host is its allocator, so all asks
// can be grouped by far host.
uint32_t CFarConnects::HostOf(const FarAsk& ask) {
    return std::visit([](const auto& each) { return each.GetHost(); }, ask);
}

// The variant holds one of two kinds, so std::get is reached only for a FarSpan.
bool CFarConnects::Ask(const FarAsk& ask) {
    if (const FarConnect* far = std::get_if<FarConnect>(&ask))
        return AskFarManager(*far);
    return AskForSpan(std::get<FarSpan>(ask));
}

bool CFarConnects::AskFarManager(const FarConnect& far) {
    bool connected = false;
    // A ConnectFunction given to the constructor replaces the directory lookup. When no manager is
    // found, connected stays false and the ask fails.
    if (m_connect) {
        connected = m_connect(far);
    } else if (HRemoteConManBase manager = FindRemoteConMan(far.GetHost()); manager.IsValid()) {
        connected = manager.ConnectByRef(far.endpoint, far.spanEnd);
    }
    // The same text both says a failure and clears it, so it is built before the result is known.
    char text[64];
    std::snprintf(text, sizeof text, "RC64: ConnByRef Failed on %08x\n", far.GetHost());
    if (!connected) {
        SayFailure(m_connectFailures, far.GetHost(), far.sinceMs, text);
        return false;
    }
    TRACE_SOURCE_FAILURE_CLEARED(m_connectFailures, far.GetHost(), text);
    return true;
}

bool CFarConnects::AskForSpan(const FarSpan& ask) {
    // The span starts out unanswered, so when no manager for the allocator is found it counts as
    // unanswered and is asked again.
    Span span;
    span.m_bUnanswered = true;
    if (HRemoteConManBase allocating = FindRemoteConMan(ask.allocator); allocating.IsValid())
        span = allocating.AllocSpan(ask.requester);
    char text[64];
    std::snprintf(text, sizeof text, "RCM proxy: AllocSpan to %08x failed on SendRequest\n", ask.allocator);
    if (span.m_bUnanswered) {
        SayFailure(m_spanFailures, ask.allocator, ask.sinceMs, text);
        return false;
    }
    TRACE_SOURCE_FAILURE_CLEARED(m_spanFailures, ask.allocator, text);
    // Without an audio system thread (the hub stops) the span stays allocated until the far hub
    // learns that this one has gone.
    if (!AudioSysPost([ask, span] { Conn64Remote::SpanAnswered(ask, span); }))
        TRACE_INFO("RC64: span from host %08x not taken: no audio thread\n", ask.allocator);
    // Returns true even when no audio thread took the span, because the allocator did answer.
    return true;
}

// An ask failing before kLastingMs has passed since sinceMs is not said. For example, an ask first
// made at 10000 ms is said only when it fails at 10000 + kLastingMs or later.
void CFarConnects::SayFailure(CSourceFailures& failures, uint32_t host, uint64_t sinceMs, const char* text) {
    if (platform::MonotonicMs() - sinceMs >= kLastingMs)
        TRACE_SOURCE_FAILURE(failures, host, text);
}
