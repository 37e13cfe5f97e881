// CAudioManagers: owns this hub's remote connection manager, MVIP manager and the far ends asked
// again (CFarConnects), and makes them the ones RemoteConMan::Instance, MvipMgr::Instance and
// CFarConnects::Instance find while it lives.
//
// Threading and lifetime: one owner at a time per process (the hub's start-up, a test fixture, a
// test peer), made and destroyed on its owner's thread. The remote connection manager is made
// and installed first and the MVIP manager second, since the MVIP manager registers its ring
// receivers with the other; the destructor takes them out in reverse. The owner is destroyed only
// after every thread that reaches the managers has stopped (the audio system thread, the service
// threads, the board threads); objects that outlive it find no manager and leave them alone. The
// directory may still hold a reference to the remote connection manager, which then lives on,
// out of reach of Instance, until the directory lets it go.
#pragma once

#include "HubAudio/FarConnects.h"
#include "HubAudio/MvipMgr.h"
#include "HubAudio/RemoteConMan.h"

#include <memory>

class CAudioManagers {
public:
    CAudioManagers();
    ~CAudioManagers();
    CAudioManagers(const CAudioManagers&) = delete;
    CAudioManagers& operator=(const CAudioManagers&) = delete;

    RemoteConMan& GetRemoteConMan() const { return *m_pRemoteConMan; }
    MvipMgr& GetMvipMgr() const { return *m_pMvipMgr; }
    CFarConnects& GetFarConnects() const { return *m_pFarConnects; }

private:
    // The creator's reference, given back by the destructor.
    RemoteConMan* m_pRemoteConMan;
    std::unique_ptr<MvipMgr> m_pMvipMgr;
    std::unique_ptr<CFarConnects> m_pFarConnects;
};
