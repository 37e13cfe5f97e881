// Conn64Remote: allocating, connecting and freeing the spans of a remote leg.
#include "HubAudio/Conn64Remote.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/interfaces/HRemoteConManBase.h"

#include <algorithm>
#include <atomic>

TRACE_MODULE_OF(trace_modules::kRc64);

namespace {

// The hub whose missing manager a removal reported last, until its manager is found again.
std::atomic<uint32_t> g_lastHostWithoutManager{HostId::kNone};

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
        if (node.m_bDone != 0)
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
    Span span = AllocateSpan(std::min(firstHost, secondHost), std::max(firstHost, secondHost));
    if (!span.m_near.IsSet() || !span.m_far.IsSet())
        return false;
    node.m_span = span;
    // Pair the span's ends with the path's ends by host.
    const bool nearIsFirst = span.m_near.GetHost().GetValue() == firstHost;
    if (!ConnectEnd(node.m_first, nearIsFirst ? span.m_near : span.m_far, 1) ||
        !ConnectEnd(node.m_second, nearIsFirst ? span.m_far : span.m_near, 2))
        return false;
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

bool Conn64Remote::ConnectEnd(const NodeAddress& endpoint, const NodeAddress& spanEnd, int which) {
    const uint32_t host = endpoint.GetHost().GetValue();
    HRemoteConManBase manager = FindRemoteConMan(host);
    if (!manager.IsValid()) {
        TRACE_ERROR("RC64: ConnByRef%d - Cannot find Remote Connection Manager for %08x\n", which, host);
        return false;
    }
    if (!manager.ConnectByRef(endpoint, spanEnd)) {
        TRACE_ERROR("RC64: ConnByRef Failed on %08x\n", host);
        return false;
    }
    return true;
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
        node = m_path.erase(node);
        if (span.m_near.IsSet() && !ReleaseSpan(span))
            return;
    }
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
