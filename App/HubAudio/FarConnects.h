// CFarConnects: what this hub's remote legs need of far hubs and did not get at the first try,
// asked again off the audio system thread every period until it is answered, the leg lets go of
// it, or the far host dies: the far ends that the far hub's manager did not connect (it did not
// answer: it may not know this hub yet, or it refused), and the spans that the far hub that
// allocates them did not answer (it was slow, stalled, or its answer was lost). A far end
// connected is marked done in its leg (Conn64Remote::FarEndConnected); an answered span is handed
// to the audio system thread, which joins its ends, or frees it when its leg has gone
// (Conn64Remote::SpanAnswered). The first try's failure is said by the request at information
// level, since the far hub may only be slow; a far host whose asks stay unanswered for
// kLastingMs is said at error level once, counted, and said again when it answers.
//
// Threading and lifetime: owned by CAudioManagers, which installs it as the one Instance finds
// while it lives. Add, AddSpan and the Forget operations may be called from any thread (the
// audio system thread adds and forgets); the asks run on the workers of a TAskAgain (two hosts'
// at once), which the destructor joins.
#pragma once

#include "foundation/AskAgain.h"
#include "foundation/SourceFailures.h"
#include "objects/directory/UnansweredHosts.h"
#include "objects/interfaces/NodeAddress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

// One far end: the endpoint of the far hub and the span's end on that hub.
struct FarConnect {
    NodeAddress endpoint;
    NodeAddress spanEnd;
    // When it was first asked (monotonic milliseconds); no part of what it is.
    uint64_t sinceMs = 0;

    bool operator==(const FarConnect& other) const;
    uint32_t GetHost() const { return endpoint.GetHost().GetValue(); }
};

// One span asked of the far hub that allocates it (the smaller host id), for the requester (this
// hub), for the path node that joins `first` and `second`.
struct FarSpan {
    uint32_t allocator = 0;
    uint32_t requester = 0;
    NodeAddress first;
    NodeAddress second;
    // When it was first asked (monotonic milliseconds); no part of what it is.
    uint64_t sinceMs = 0;

    bool operator==(const FarSpan& other) const;
    uint32_t GetHost() const { return allocator; }
};

class CFarConnects {
public:
    static constexpr uint32_t kPeriodMs = 1000;
    // How long a far host may leave an ask unanswered before it is said at error level: as long
    // as it may leave requests unanswered and still be only slow.
    static constexpr uint64_t kLastingMs = CUnansweredHosts::kLastingMs;
    // Asks the far hub's manager to connect the far end; true when it did.
    using ConnectFunction = std::function<bool(const FarConnect& far)>;

    // The one CAudioManagers installed; null before it does and after it is gone.
    static CFarConnects* Instance();

    // Asks through the far host's manager in the directory, unless given another way to ask.
    explicit CFarConnects(ConnectFunction connect = nullptr);
    CFarConnects(const CFarConnects&) = delete;
    CFarConnects& operator=(const CFarConnects&) = delete;

    // Asked at once off the caller's thread, then every period until connected.
    void Add(const NodeAddress& endpoint, const NodeAddress& spanEnd);
    // Asked at once off the caller's thread, then every period until the allocator answers.
    void AddSpan(uint32_t allocator, uint32_t requester, const NodeAddress& first, const NodeAddress& second);
    // The span is released: its far end is asked no more.
    void ForgetSpanEnd(const NodeAddress& spanEnd);
    // The path node is gone: its span is asked no more.
    void ForgetSpan(const NodeAddress& first, const NodeAddress& second);
    // The host died: nothing more is asked of it, and its failures are forgotten.
    void ForgetHost(uint32_t host);
    // The far ends and spans still asked.
    size_t GetWaitingCount() const { return m_asking.GetWaitingCount(); }

private:
    friend class CAudioManagers;
    using FarAsk = std::variant<FarConnect, FarSpan>;

    static void Install(CFarConnects* connects);
    static void Uninstall(CFarConnects* connects);
    static uint32_t HostOf(const FarAsk& ask);
    bool Ask(const FarAsk& ask);
    // The far host's manager connects the far end; false when it did not.
    bool AskFarManager(const FarConnect& far);
    // The allocator answers the span, which goes to the audio system thread from here, whether or
    // not its ask still waits, so that a span answered for a leg that has gone is freed; false
    // when it did not answer.
    bool AskForSpan(const FarSpan& ask);
    // An ask of the host, first asked at `sinceMs`, failed again: said once it has lasted.
    static void SayFailure(CSourceFailures& failures, uint32_t host, uint64_t sinceMs, const char* text);

    const ConnectFunction m_connect;
    // Per far host: said once while its far ends (its spans) go unanswered for kLastingMs,
    // counted, and said again when they are answered.
    CSourceFailures m_connectFailures;
    CSourceFailures m_spanFailures;
    TAskAgain<FarAsk> m_asking;
};
