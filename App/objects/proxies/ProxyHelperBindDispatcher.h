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
// may take the directory's read lock; the far asks run on the retry's workers. A helper must outlive the directory's
// use of it and every bind message posted to it: the directory and the application pump stop before it goes.
#pragma once

#include "foundation/MessageTarget.h"
#include "objects/directory/ProxyHelper.h"
#include "objects/proxies/BindRetry.h"

#include <cstddef>
#include <cstdint>

class CProxyHelperBindDispatcher : public CProxyHelper, public CMsgTarget {
public:
    // Off the pump: fetches from the far hub what the bind of another hub's object needs; false
    // when it did not answer. A plain function, so that an asking worker never reaches into a
    // helper that is being destroyed.
    using FarAsk = bool (*)(const HNetObj& object);

    // Helpers whose binds need a far hub's answer give the function that asks it.
    explicit CProxyHelperBindDispatcher(FarAsk askFar = nullptr);

    void Bind(HNetObj object) override;
    void Unbind(HNetObj object) override;
    // Runs DoBind or DoUnbind for a bind message; any other message is an assertion and ignored.
    bool Dispatch(CAppMsg* message) override;

    // On the pump: binds the object (another hub's with what its far ask fetched).
    virtual void DoBind(HNetObj object) = 0;
    virtual void DoUnbind(HNetObj object) = 0;
    // Whether the object's bind needs an answer of its far hub (the helper's FarAsk) first.
    virtual bool NeedsFarAnswer(const HNetObj&) const { return false; }

    // Binds that wait for their far hub's answer.
    size_t GetWaitingBindCount() const { return m_retry.GetWaitingCount(); }

private:
    void PostBind(const HNetObj& object, uint8_t flag);
    // DoBind now, or once the far hub has answered.
    void BindOrAsk(const HNetObj& object);

    CBindRetry m_retry;
};
