// CSendConfigSvc: the configuration service (object type 1), which answers every request with
// this hub's host configuration record, so that other hubs can make proxies of its objects.
//
// Threading: requests are served on the service thread "SendConfigSvc", one at a time; the cached
// record belongs to that thread. It reads the directory under its read lock. It answers any hub:
// what it tells is what the advertisement already announces. The callbacks are set before Start
// and called on the service thread: the fetch callback before the answer leaves, or, for a
// request that says the asker took this hub for dead, once the asker accepted the answer (the
// service's endpoint reads that acknowledgement). That word makes this hub let go of calls, and a
// source address can be forged: only the host that sent the request waits for the answer under
// its slot and cookie, and so only it can accept it (RudpDelivery::Taken). The asker says the word
// again until an answer names its loss as taken (CRemoteUpdater::kLossTakenTag), which this
// service writes once the loss callback says so; a word of a loss taken is a plain fetch. The
// callbacks are shared with the answers that await their acknowledgement, which may end after the
// service: they are never called once the service is destroyed.
#pragma once

#include "foundation/Message.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/services/SvcThread.h"

#include <cstdint>
#include <functional>
#include <memory>

class CGlobalObjDirectory;

class CSendConfigSvc final : public CSvcThread {
public:
    explicit CSendConfigSvc(uint16_t port);
    ~CSendConfigSvc() override;

    // Called with the asking hub's id, the address the request came from and the loss it tells
    // of: the number of the asker's word that it took this hub for dead since it last learned it
    // (the request's fields CRemoteUpdater::kAskerTag, kLostTag and kLossTag), 0 for a request
    // without that word; for a request that names its hub.
    using FetchedBy = std::function<void(uint32_t hostId, uint32_t address, uint32_t lossId)>;
    // Whether the host's word of the loss has been taken already (told to the fetch callback).
    using LossTaken = std::function<bool(uint32_t hostId, uint32_t lossId)>;
    void SetOnFetched(FetchedBy fetched, LossTaken taken);

    // Answers with the cached record, rebuilt first when the configuration number has changed, and
    // tells the fetch callback who asks: before the answer, or once the asker accepted it when
    // it tells of a loss not taken yet. The answer to a word of a loss taken names it so.
    void HandleMessage(CMessage& request) override;

    // Writes this hub's record: every type it serves, in the directory's order, with its service
    // port, and for the published types the index of each object. Call under the read lock.
    static void BuildConfigRecord(const CGlobalObjDirectory& directory, CTaggedRecord& record);

    // The number the cached record was built for; 0 before the first request.
    uint32_t GetCachedConfigNumber() const { return m_nCachedConfigNumber; }

private:
    class Fetched;

    // Brings the cached record up to date with the directory; false when it cannot be read.
    [[nodiscard]] bool RefreshCache();
    // Sends the cached record, its reply header set, as the answer, naming the asker's loss as
    // taken when one is given; false when it could not be sent.
    [[nodiscard]] bool SendAnswer(uint32_t lossTaken, RudpReplyOutcome onOutcome);

    CMessage m_cached{16, 16};
    uint32_t m_nCachedConfigNumber = 0;
    const std::shared_ptr<Fetched> m_pFetched;
};
