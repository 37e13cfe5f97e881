// CService: the service of one or more object types: it hands each request to the addressed
// object of this hub.
//
// Threading: requests are served on the service thread (see CSvcThread). The object's Dispatch
// runs there too, without the directory lock; objects whose state belongs to another thread
// post the request on. A request whose sender is being learned waits aside, on no thread: the
// service thread serves the next requests meanwhile, and looks at the waiting ones every
// kAsideLookMs (between requests, however fast they come): at those of hubs not heard only when
// the discovery has changed since they were last looked at, at most every kUnheardLookMs however
// often it changes, or when their wait has run out. The counters may be read from any thread.
#pragma once

#include "foundation/TickTimer.h"
#include "objects/services/RequestsAside.h"
#include "objects/services/SvcThread.h"

#include <atomic>
#include <cstdint>
#include <map>

class CHostDiscovery;

class CService final : public CSvcThread {
public:
    // How often the service looks at the requests waiting aside while there are any.
    static constexpr int32_t kAsideLookMs = 10;
    static constexpr uint32_t kUnheardLookMs = 50;

    // The discovery (may be null) learns the hubs whose requests come before they are known; it
    // outlives the service's thread.
    CService(const char* name, uint16_t port, CHostDiscovery* discovery = nullptr);
    ~CService() override;

    // Finds the object named by "OBJT" and "INDX" among this hub's own and calls its Dispatch.
    // A request whose sender ("H_ID" and the datagram's source) is not a known hub has the
    // discovery learn that hub and waits aside (see CRequestsAside: in the place of hubs being
    // learned, or of hubs not heard yet), behind that hub's earlier requests, until the hub is
    // known (it is served then), its learning has ended in vain or its wait has run out (it is
    // dropped and counted then; its requester asks again). Without a discovery, or for a hub the
    // discovery refuses, it is dropped and counted at once. A request for an unknown object is
    // dropped, and its requester times out.
    void HandleMessage(CMessage& request) override;

    // Requests dropped because their sender was not a known hub.
    uint32_t GetRefusedCount() const { return m_nRefused.load(); }
    // Requests waiting aside for their senders to be learned.
    size_t GetWaitingCount() const { return m_aside.GetCount(); }

protected:
    int32_t NextWaitMs() const override { return m_aside.IsEmpty() ? kWaitWithoutLimit : kAsideLookMs; }
    void ServeWaiting() override;

private:
    // What becomes of a request now: it is served, waits aside while its hub is learned or for a
    // hub not heard yet, or is refused.
    enum class Verdict { Serve, WaitLearning, WaitUnheard, Refuse };

    // The request's verdict: served when its sender is known; else what the discovery says of the
    // sender (asking it to learn the sender).
    [[nodiscard]] Verdict Judge(const CMessage& request);
    // Serves a request of a known sender.
    void Serve(CMessage& request);
    void Refuse(const CMessage& request);
    // Sets the request aside in the place its verdict names (a request of a known hub waits with
    // the hubs being learned, behind that hub's earlier requests), refusing what gives way.
    void SetAside(const CMessage& request, Verdict verdict);
    // Which waiting requests the next look judges: all once the discovery has changed (and
    // kUnheardLookMs have passed since they were last judged), else those of the learning place
    // (and those whose wait has run out).
    [[nodiscard]] CRequestsAside::Looking NextLooking();
    // The judgement of a waiting request in a look: served, kept, or refused once its wait has run
    // out or its hub is refused; with the look's verdict of its hub, judged at its first request.
    [[nodiscard]] CRequestsAside::Outcome JudgeWaiting(CMessage& request, uint32_t hostId, bool expired,
                                                       std::map<uint32_t, Verdict>& verdicts);

    CHostDiscovery* const m_pDiscovery;
    CRequestsAside m_aside;        // the service thread's
    CTickTimer m_lastLook;         // the service thread's: since the last look at m_aside
    CTickTimer m_lastUnheardLook;  // the service thread's: since the requests of hubs not heard were judged
    uint32_t m_nChangesSeen = 0;   // the service thread's: the discovery's change count then
    std::atomic<uint32_t> m_nRefused{0};
};
