// CFarConnects: the far ends of this hub's remote legs that the far hub's manager did not connect
// (it did not answer: it may not know this hub yet, or it refused), asked again off the audio
// system thread every period until the far manager connects them, the span is released, or the
// far host dies. A far end connected is marked done in its leg (Conn64Remote::FarEndConnected).
//
// Threading and lifetime: owned by CAudioManagers, which installs it as the one Instance finds
// while it lives. Add and the Forget operations may be called from any thread (the audio system
// thread adds and forgets); the asks run on a thread of their own (TAskAgain), which the
// destructor joins.
#pragma once

#include "foundation/AskAgain.h"
#include "foundation/RepeatedFailure.h"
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

    // Asked at once on the asking thread, then every period until connected.
    void Add(const NodeAddress& endpoint, const NodeAddress& spanEnd) { m_asking.Add(FarConnect{endpoint, spanEnd}); }
    // The span is released: its far end is asked no more.
    void ForgetSpanEnd(const NodeAddress& spanEnd);
    // The host died: nothing more is asked of it.
    void ForgetHost(uint32_t host);
    // The far ends still asked.
    size_t GetWaitingCount() const { return m_asking.GetWaitingCount(); }

private:
    friend class CAudioManagers;

    static void Install(CFarConnects* connects);
    static void Uninstall(CFarConnects* connects);
    // The far host's manager connects the far end; false (traced once a run) when it did not.
    bool AskFarManager(const FarConnect& far);

    const ConnectFunction m_connect;
    // Said once while the far ends go unconnected, counted, and said again when they connect.
    CRepeatedFailure m_failure;  // the asking thread's
    TAskAgain<FarConnect> m_asking;
};
