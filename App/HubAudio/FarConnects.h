// CFarConnects: the far ends of this hub's remote legs that the far hub's manager did not connect
// (it did not answer: it may not know this hub yet, or it refused), asked again off the audio
// system thread every period until the far manager connects them, the span is released, or the
// far host dies. A far end connected is marked done in its leg (Conn64Remote::FarEndConnected).
//
// Threading and lifetime: owned by CAudioManagers, which installs it as the one Instance finds
// while it lives. Add and the Forget operations may be called from any thread (the audio system
// thread adds and forgets); the asks run on the workers of a TAskAgain (two hosts' at once),
// which the destructor joins.
#pragma once

#include "foundation/AskAgain.h"
#include "foundation/SourceFailures.h"
#include "objects/interfaces/NodeAddress.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// One far end: the endpoint of the far hub and the span's end on that hub.
struct FarConnect {
    NodeAddress endpoint;
    NodeAddress spanEnd;

    bool operator==(const FarConnect& other) const;
    uint32_t GetHost() const { return endpoint.GetHost().GetValue(); }
};

class CFarConnects {
public:
    static constexpr uint32_t kPeriodMs = 1000;
    // Asks the far hub's manager to connect the far end; true when it did.
    using ConnectFunction = std::function<bool(const FarConnect& far)>;

    // The one CAudioManagers installed; null before it does and after it is gone.
    static CFarConnects* Instance();

    // Asks through the far host's manager in the directory, unless given another way to ask.
    explicit CFarConnects(ConnectFunction connect = nullptr);
    CFarConnects(const CFarConnects&) = delete;
    CFarConnects& operator=(const CFarConnects&) = delete;

    // Asked at once off the caller's thread, then every period until connected.
    void Add(const NodeAddress& endpoint, const NodeAddress& spanEnd) { m_asking.Add(FarConnect{endpoint, spanEnd}); }
    // The span is released: its far end is asked no more.
    void ForgetSpanEnd(const NodeAddress& spanEnd);
    // The host died: nothing more is asked of it, and its failures are forgotten.
    void ForgetHost(uint32_t host);
    // The far ends still asked.
    size_t GetWaitingCount() const { return m_asking.GetWaitingCount(); }

private:
    friend class CAudioManagers;

    static void Install(CFarConnects* connects);
    static void Uninstall(CFarConnects* connects);
    // The far host's manager connects the far end; false (traced once a run per host) when it did not.
    bool AskFarManager(const FarConnect& far);

    const ConnectFunction m_connect;
    // Per far host: said once while its far ends go unconnected, counted, and said again when
    // they connect.
    CSourceFailures m_failures;
    TAskAgain<FarConnect> m_asking;
};
