// CProxyHelperBindDispatcher: the base of the proxy helpers whose objects are bound to the hub's
// line manager, its group and its studios. It does not bind on the thread that changed the
// directory: Bind and Unbind post a message to the application pump, whose thread runs DoBind and
// DoUnbind in the order the directory announced them. A bind of another hub's object that needs
// its hub's answer first is asked off the pump (CBindRetry), again every second while the far hub
// does not answer (it may not know this hub yet), until it answers or the object is unbound; the
// pump then binds it with what came back.
//
// Threading and lifetime: Bind and Unbind run on whatever thread changes the directory, with its
// write lock held; they only post. Dispatch, DoBind and DoUnbind run on the application pump and
// may take the directory's read lock; AskFar runs on the retry's own thread. A helper must outlive the directory's use
// of it and every bind message posted to it: the directory and the application pump stop before it goes.
#pragma once

#include "foundation/MessageTarget.h"
#include "objects/directory/ProxyHelper.h"
#include "objects/proxies/BindRetry.h"

#include <cstddef>
#include <cstdint>

class CProxyHelperBindDispatcher : public CProxyHelper, public CMsgTarget {
public:
    void Bind(HNetObj object) override;
    void Unbind(HNetObj object) override;
    // Runs DoBind or DoUnbind for a bind message; any other message is an assertion and ignored.
    bool Dispatch(CAppMsg* message) override;

    // On the pump: binds the object (another hub's with what AskFar fetched).
    virtual void DoBind(HNetObj object) = 0;
    virtual void DoUnbind(HNetObj object) = 0;
    // Whether the object's bind needs an answer of its far hub (AskFar) first.
    virtual bool NeedsFarAnswer(const HNetObj&) const { return false; }
    // Off the pump: fetches from the far hub what DoBind needs; false when it did not answer.
    virtual bool AskFar(const HNetObj&) { return true; }

    // Binds that wait for their far hub's answer.
    size_t GetWaitingBindCount() const { return m_retry.GetWaitingCount(); }

private:
    void PostBind(const HNetObj& object, uint8_t flag);
    // DoBind now, or once the far hub has answered.
    void BindOrAsk(const HNetObj& object);

    CBindRetry m_retry{[this](const HNetObj& object) { return AskFar(object); },
                       [this](const HNetObj& object) { DoBind(object); }};
};
