// CFarStudioRequests: the line manager's ring and drop requests to studios of other hubs, sent
// off the "CApplication" pump so that a hub that answers slowly holds up none of this hub's
// rings. Each far hub has a worker pump of its own, which sends that hub's requests one at a
// time in the order they were given; the answer to a ring goes back to the application pump as
// a CFarRingAnswerMsg for the target given at construction.
//
// Threading and lifetime: owned by the line manager. Ring and Drop run on the application pump,
// where the request is built (it reads the line) before a worker sends it. Stop runs on the
// application pump or once it has stopped; it ends every worker and waits for it, so a request
// under way ends first (within its time-out). The answers are posted through the application,
// so DestroyApplication calls Stop before it lets the application go.
#pragma once

#include "foundation/MessagePool.h"
#include "foundation/MessagePump.h"
#include "foundation/MessageTarget.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/proxies/HStudioProxy.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class CFarStudioRequests final : public CMsgTarget {
public:
    explicit CFarStudioRequests(CMsgTarget* answerTarget) : m_pAnswerTarget(answerTarget) {}
    ~CFarStudioRequests() override;
    CFarStudioRequests(const CFarStudioRequests&) = delete;
    CFarStudioRequests& operator=(const CFarStudioRequests&) = delete;

    // Rings the line on the far studio; its answer comes back with the serial.
    void Ring(const HStudioProxy& studio, const HPhoneLineBase& line, uint32_t serial);
    // Has the far studio drop the line, after every request given for its hub before.
    void Drop(const HStudioProxy& studio, const HPhoneLineBase& line);
    // Ends the workers; requests not yet sent are dropped. Later requests start new workers.
    void Stop();

    // A request, on its hub's worker.
    bool Dispatch(CAppMsg* message) override;

private:
    // One request for a worker; an answer serial makes it a ring whose answer goes back.
    class Job final : public CAppMsg {
    public:
        Job() : CAppMsg(0) {}

        HStudioProxy studio;
        std::optional<CProxyRequest> request;
        std::optional<uint32_t> answerSerial;
    };

    void Send(const HStudioProxy& studio, CProxyRequest request, std::optional<uint32_t> answerSerial);
    CMessagePump& WorkerFor(uint32_t hostId);

    CMsgTarget* m_pAnswerTarget;
    // Declared before the workers, which return its jobs, so that it outlives them.
    TMessagePool<Job> m_jobs;
    // By far hub; changed on the application pump only.
    std::map<uint32_t, std::unique_ptr<CMessagePump>> m_workers;
};
