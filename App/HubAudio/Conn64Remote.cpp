// Conn64Remote: allocating, connecting and freeing the spans of a remote leg.
#include "HubAudio/Conn64Remote.h"

#include "HubAudio/FarConnects.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/interfaces/HRemoteConManBase.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

TRACE_MODULE_OF(trace_modules::kRc64);

namespace {

// The hub whose missing manager a removal reported last, until its manager is found again.
std::atomic<uint32_t> g_lastHostWithoutManager{HostId::kNone};

// Every remote leg alive, for the far ends connected off the audio thread.
std::mutex g_legsLock;
std::set<Conn64Remote*> g_legs;  // guarded by g_legsLock

}  // namespace

HRemoteConManBase FindRemoteConMan(uint32_t host) {
    CObjDirReadLock directory;
    if (!directory.IsValid())
        return HRemoteConManBase();
    HRemoteConManBase manager(directory->FindFirstObject(host, OT_REMOTE_CONN_MANAGER));
    uint32_t reported = host;
    if (manager.IsValid())
        g_lastHostWithoutManager.compare_exchange_strong(reported, HostId::kNone);
    return manager;
}

namespace {

bool SameHost(const NodeAddress& a, const NodeAddress& b) { return a.GetHost().IsEqual(b.GetHost()); }

bool SameAddress(const NodeAddress& a, const NodeAddress& b) {
    return a.Matches(b.GetHost(), b.GetDevice(), b.GetChannel());
}

bool HoldsAddress(const PathNode& node, const NodeAddress& address) {
    auto matches = [&address](const NodeAddress& end) {
        return end.Matches(address.GetHost(), address.GetDevice(), address.GetChannel());
    };
    return matches(node.m_first) || matches(node.m_second);
}

}  // namespace

void CollapseSameHostPath(std::vector<PathNode>& path) {
    if (path.size() != 2)
        return;
    const PathNode& a = path[0];
    const PathNode& b = path[1];
    if (!SameHost(a.m_first, a.m_second) || !SameHost(a.m_first, b.m_first) || !SameHost(a.m_first, b.m_second))
        return;
    PathNode joined;
    joined.m_first = a.m_first;
    joined.m_second = b.m_second;
    path.assign(1, joined);
}

Conn64Remote::Conn64Remote() {
    std::lock_guard hold(g_legsLock);
    g_legs.insert(this);
}

Conn64Remote::~Conn64Remote() {
    std::lock_guard hold(g_legsLock);
    g_legs.erase(this);
}

void Conn64Remote::FarEndConnected(const NodeAddress& spanEnd) {
    std::lock_guard hold(g_legsLock);
    for (Conn64Remote* leg : g_legs) {
        std::lock_guard lock(leg->m_lock);
        if (leg->MarkFarEndConnectedLocked(spanEnd))
            return;
    }
}

bool Conn64Remote::MarkFarEndConnectedLocked(const NodeAddress& spanEnd) {
    for (PathNode& node : m_path) {
        if (node.m_bAskedAgain == 0 ||
            (!SameAddress(node.m_span.m_near, spanEnd) && !SameAddress(node.m_span.m_far, spanEnd)))
            continue;
        node.m_bAskedAgain = 0;
        node.m_bDone = 1;
        TRACE_INFO("RC64: far end (Dev %d, Chan %d) of host %08x connected\n", spanEnd.GetDevice(),
                   spanEnd.GetChannel(), spanEnd.GetHost().GetValue());
        return true;
    }
    return false;
}

void Conn64Remote::AddPath(Route64* a, Route64* b) {
    std::lock_guard lock(m_lock);
    PathNode node;
    node.m_first = a->GetNodeAddress();
    node.m_second = b->GetNodeAddress();
    m_path.push_back(node);
}

std::vector<PathNode> Conn64Remote::GetPath() const {
    std::lock_guard lock(m_lock);
    return m_path;
}

bool Conn64Remote::DoConnect() {
    std::lock_guard lock(m_lock);
    CollapseSameHostPath(m_path);
    bool connected = false;
    for (PathNode& node : m_path) {
        if (node.m_bDone != 0 || node.m_bAskedAgain != 0)
            continue;
        if (!ConnectNode(node))
            return false;
        connected = true;
    }
    return connected;
}

bool Conn64Remote::ConnectNode(PathNode& node) {
    const uint32_t firstHost = node.m_first.GetHost().GetValue();
    const uint32_t secondHost = node.m_second.GetHost().GetValue();
    if (firstHost == HostId::kNone || secondHost == HostId::kNone) {
        TRACE_ERROR("Conn64Remote::DoConnect Invalid NodeAddress in PathNode!\n");
        return false;
    }
    if (!node.m_span.m_near.IsSet() &&
        !AllocateNodeSpan(node, std::min(firstHost, secondHost), std::max(firstHost, secondHost)))
        return false;
    return ConnectSpanEnds(node);
}

bool Conn64Remote::AllocateNodeSpan(PathNode& node, uint32_t allocator, uint32_t requester) {
    const Span span = AllocateSpan(allocator, requester);
    CFarConnects* farConnects = CFarConnects::Instance();
    if (span.m_bUnanswered && farConnects != nullptr) {
        // What another hub did not answer is asked of it again until it does or it dies; the
        // asking says the failure.
        farConnects->AddSpan(allocator, requester, node.m_first, node.m_second);
        node.m_bAskedAgain = 1;
        return false;
    }
    if (!span.m_near.IsSet() || !span.m_far.IsSet())
        return false;
    node.m_span = span;
    return true;
}

bool Conn64Remote::ConnectSpanEnds(PathNode& node) {
    // Pair the span's ends with the path's ends by host.
    const Span& span = node.m_span;
    const bool nearIsFirst = SameHost(span.m_near, node.m_first);
    const EndResult first = ConnectEnd(node.m_first, nearIsFirst ? span.m_near : span.m_far, 1);
    if (first == EndResult::Failed)
        return false;
    const EndResult second = ConnectEnd(node.m_second, nearIsFirst ? span.m_far : span.m_near, 2);
    if (second == EndResult::Failed)
        return false;
    if (first == EndResult::AskedAgain || second == EndResult::AskedAgain) {
        node.m_bAskedAgain = 1;
        return false;
    }
    node.m_bDone = 1;
    return true;
}

Span Conn64Remote::AllocateSpan(uint32_t allocator, uint32_t requester) {
    HRemoteConManBase allocating = FindRemoteConMan(allocator);
    if (!allocating.IsValid()) {
        TRACE_ERROR("RC64: AllocSpan - Cannot find Remote Connection Manager for HostID=%08x\n", allocator);
        return Span();
    }
    return allocating.AllocSpan(requester);
}

void Conn64Remote::SpanAnswered(const FarSpan& ask, const Span& span) {
    // Legs are made and destroyed on this thread alone, so those listed now stay while this runs.
    std::vector<Conn64Remote*> legs;
    {
        std::lock_guard hold(g_legsLock);
        legs.assign(g_legs.begin(), g_legs.end());
    }
    for (Conn64Remote* leg : legs) {
        if (leg->TakeAnsweredSpan(ask, span))
            return;
    }
    FreeUnusedSpan(span);
}

bool Conn64Remote::TakeAnsweredSpan(const FarSpan& ask, const Span& span) {
    std::lock_guard lock(m_lock);
    for (PathNode& node : m_path) {
        if (node.m_bAskedAgain == 0 || node.m_span.m_near.IsSet() || !SameAddress(node.m_first, ask.first) ||
            !SameAddress(node.m_second, ask.second))
            continue;
        node.m_bAskedAgain = 0;
        // A refusal leaves the node unconnected, as a refusal at the first try does.
        if (span.m_near.IsSet() && span.m_far.IsSet()) {
            node.m_span = span;
            static_cast<void>(ConnectSpanEnds(node));
        }
        return true;
    }
    return false;
}

void Conn64Remote::FreeUnusedSpan(const Span& span) {
    if (!span.m_near.IsSet())
        return;
    // The span's first end lies on the hub that allocated it.
    HRemoteConManBase allocating = FindRemoteConMan(span.m_near.GetHost().GetValue());
    if (allocating.IsValid())
        allocating.FreeSpan(span.m_near);
}

Conn64Remote::EndResult Conn64Remote::ConnectEnd(const NodeAddress& endpoint, const NodeAddress& spanEnd, int which) {
    const uint32_t host = endpoint.GetHost().GetValue();
    HRemoteConManBase manager = FindRemoteConMan(host);
    if (!manager.IsValid()) {
        TRACE_ERROR("RC64: ConnByRef%d - Cannot find Remote Connection Manager for %08x\n", which, host);
        return EndResult::Failed;
    }
    if (manager.ConnectByRef(endpoint, spanEnd))
        return EndResult::Connected;
    // What another hub did not do is asked of it again until it does or it dies; the asking
    // says the failure.
    CFarConnects* farConnects = CFarConnects::Instance();
    if (host != ::GetHostId() && farConnects != nullptr) {
        farConnects->Add(endpoint, spanEnd);
        return EndResult::AskedAgain;
    }
    TRACE_ERROR("RC64: ConnByRef Failed on %08x\n", host);
    return EndResult::Failed;
}

void Conn64Remote::DoRemove(Route64* endpoint) {
    std::lock_guard lock(m_lock);
    const NodeAddress address = endpoint->GetNodeAddress();
    for (auto node = m_path.begin(); node != m_path.end();) {
        if (!HoldsAddress(*node, address)) {
            ++node;
            continue;
        }
        const Span span = node->m_span;
        if (node->m_bAskedAgain != 0)
            ForgetAskedAgain(*node);
        node = m_path.erase(node);
        if (span.m_near.IsSet() && !ReleaseSpan(span))
            return;
    }
}

void Conn64Remote::ForgetAskedAgain(const PathNode& node) {
    CFarConnects* farConnects = CFarConnects::Instance();
    if (farConnects == nullptr)
        return;
    if (!node.m_span.m_near.IsSet()) {
        farConnects->ForgetSpan(node.m_first, node.m_second);
        return;
    }
    farConnects->ForgetSpanEnd(node.m_span.m_near);
    farConnects->ForgetSpanEnd(node.m_span.m_far);
}

bool Conn64Remote::ReleaseSpan(const Span& span) {
    // Each hub disconnects its end of the span from the endpoint it joined there; the endpoints
    // themselves stay in whatever else they are connected to.
    if (!DisconnectEnd(span.m_near) || !DisconnectEnd(span.m_far))
        return false;
    // The span's first end lies on the hub that allocated it.
    HRemoteConManBase allocating = FindRemoteConMan(span.m_near.GetHost().GetValue());
    if (!allocating.IsValid()) {
        TRACE_ERROR("RC64: DoRemove - Cannot find hRCM to free span\n");
        return false;
    }
    allocating.FreeSpan(span.m_near);
    return true;
}

bool Conn64Remote::DisconnectEnd(const NodeAddress& end) {
    const uint32_t host = end.GetHost().GetValue();
    HRemoteConManBase manager = FindRemoteConMan(host);
    if (!manager.IsValid()) {
        // The hub is gone from the directory: it died, or this hub is stopping and let it go
        // first. Its end of the span went with it and HostDied frees this hub's end, so there is
        // nothing to act on: said once each time the hub goes, however many legs crossed to it.
        if (g_lastHostWithoutManager.exchange(host) != host)
            TRACE_INFO("RC64: DoRemove - Cannot find Remote Connection Manager for %08x\n", host);
        return false;
    }
    manager.DisconnectByRef(end);
    return true;
}
