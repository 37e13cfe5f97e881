// Conn64Remote: a connection leg between endpoints of two hubs, carried by a span of a Quorral
// link: each hub's remote connection manager connects its end of the span to its endpoint.
//
// Threading: as every leg, on the audio system thread only, but for FarEndConnected, which any
// thread may call: the legs are listed under a lock of their own, and each path under its leg's
// lock. DoConnect and DoRemove send requests to the other hub's remote connection manager and
// wait for its answer there; a far end that its manager did not connect, and a span that the far
// hub that allocates it did not answer, are asked again off this thread (CFarConnects), which
// hands an answered span back to this thread (SpanAnswered).
#pragma once

#include "HubAudio/Connect64.h"
#include "HubAudio/Route64.h"
#include "objects/interfaces/HRemoteConManBase.h"
#include "objects/interfaces/Span.h"

#include <cstdint>
#include <vector>

struct FarSpan;

// One hop of a remote leg: the two endpoint addresses it joins, whether the span between them is
// connected at both ends, whether the span (while the node has none) or its far end is being
// asked again (CFarConnects), and that span, so that removal frees the channel it took.
struct PathNode {
    uint8_t m_bDone = 0;
    uint8_t m_bAskedAgain = 0;
    NodeAddress m_first;
    NodeAddress m_second;
    Span m_span;
};

// The remote connection manager of the host (this hub's under its own id) from the object
// directory, or an empty handle.
HRemoteConManBase FindRemoteConMan(uint32_t host);

class Conn64Remote final : public Connect64 {
public:
    Conn64Remote();
    ~Conn64Remote() override;
    Conn64Remote(const Conn64Remote&) = delete;
    Conn64Remote& operator=(const Conn64Remote&) = delete;

    // The far manager connected the span end that was asked again: its path node is done.
    static void FarEndConnected(const NodeAddress& spanEnd);
    // On the audio system thread: the span asked again was answered (empty when refused). The
    // path node that waits for it joins its ends; when none does (its leg went meanwhile), the
    // span is freed.
    static void SpanAnswered(const FarSpan& ask, const Span& span);

    Connect64* GetLegOf(const Route64* endpoint) const override { return endpoint->GetRemoteLeg(); }
    void SetLegOf(Route64* endpoint, Connect64* leg) const override { endpoint->SetRemoteLeg(leg); }
    // Allocates and connects a span for every path node not yet done.
    bool DoConnect() override;
    // Disconnects both ends of the span of every path node that holds the endpoint's address and
    // frees the span; the path node goes.
    void DoRemove(Route64* endpoint) override;
    void AddPath(Route64* a, Route64* b) override;
    // No partner: the far members are on another hub.
    Route64* GetPartner(const Route64*) const override { return nullptr; }

    std::vector<PathNode> GetPath() const;

private:
    enum class EndResult {
        Connected,
        // The far manager did not connect it; it is asked again off this thread.
        AskedAgain,
        Failed,
    };

    // Gives the node a span, unless it holds one, and connects both its ends.
    bool ConnectNode(PathNode& node);
    // Gives the node a span from the allocating host's manager; false when there is none yet
    // (refused, or asked again of a far allocator that did not answer).
    static bool AllocateNodeSpan(PathNode& node, uint32_t allocator, uint32_t requester);
    // A span from the allocating host's manager; empty (traced) when there is none.
    static Span AllocateSpan(uint32_t allocator, uint32_t requester);
    // Connects both ends of the node's span to the node's endpoints.
    bool ConnectSpanEnds(PathNode& node);
    // The node waiting for the span answered takes it and joins its ends; false when no node of
    // this leg waits for it.
    bool TakeAnsweredSpan(const FarSpan& ask, const Span& span);
    // Connects the endpoint to its end of the span through its hub's manager; `which` (1 or 2)
    // names the end in the trace lines.
    static EndResult ConnectEnd(const NodeAddress& endpoint, const NodeAddress& spanEnd, int which);
    // Under m_lock: marks done the node asked again for the span end; false when none is.
    bool MarkFarEndConnectedLocked(const NodeAddress& spanEnd);
    // The node's span, or its span's far end, is asked no more.
    static void ForgetAskedAgain(const PathNode& node);
    // Frees a span that no path node took; nothing is joined to it.
    static void FreeUnusedSpan(const Span& span);
    // Disconnects both ends of the span and frees it; false (traced) when a manager is missing.
    static bool ReleaseSpan(const Span& span);
    // Has the end's hub disconnect it; false (traced) when its manager is missing.
    static bool DisconnectEnd(const NodeAddress& end);

    std::vector<PathNode> m_path;  // guarded by m_lock
};

// A path of exactly two nodes whose addresses are all on one host becomes one node with the
// first node's first address and the second node's second address.
void CollapseSameHostPath(std::vector<PathNode>& path);
