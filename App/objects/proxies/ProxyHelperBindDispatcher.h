// CProxyHelperBindDispatcher: the base of the proxy helpers whose objects are bound to the hub's
// line manager, its group and its studios. It does not bind on the thread that changed the
// directory: Bind and Unbind post a message to the application pump, whose thread runs DoBind and
// DoUnbind in the order the directory announced them. A bind of another hub's object that the
// far hub did not answer (it may not know this hub yet) is asked again every second until it
// succeeds or the object is unbound.
//
// Threading and lifetime: Bind and Unbind run on whatever thread changes the directory, with its
// write lock held; they only post. Dispatch, DoBind and DoUnbind run on the application pump and
// may take the directory's read lock. A helper must outlive the directory's use of it and every
// bind message posted to it: the directory and the application pump stop before it goes.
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

    enum class BindOutcome {
        Done,
        // The far hub did not answer: the bind is asked again later.
        AskAgain,
    };
    virtual BindOutcome DoBind(HNetObj object) = 0;
    virtual void DoUnbind(HNetObj object) = 0;

    // Binds that wait to be asked again.
    size_t GetWaitingBindCount() const { return m_retry.GetWaitingCount(); }

private:
    void PostBind(const HNetObj& object, uint8_t flag);
    // DoBind, and a later try when it asks for one.
    void BindOrWait(const HNetObj& object);

    CBindRetry m_retry{[this](const HNetObj& object) { BindOrWait(object); }};
};
