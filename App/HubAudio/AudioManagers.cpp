// CAudioManagers: making, installing and taking out the hub's two audio managers.
#include "HubAudio/AudioManagers.h"

CAudioManagers::CAudioManagers() : m_pRemoteConMan(new RemoteConMan()) {
    RemoteConMan::Install(m_pRemoteConMan);
    m_pMvipMgr.reset(new MvipMgr());
    MvipMgr::Install(m_pMvipMgr.get());
}

CAudioManagers::~CAudioManagers() {
    MvipMgr::Uninstall(m_pMvipMgr.get());
    m_pMvipMgr.reset();
    RemoteConMan::Uninstall(m_pRemoteConMan);
    m_pRemoteConMan->Release();
}
