// CAudioManagers: making, installing and taking out the hub's two audio managers.
#include "HubAudio/AudioManagers.h"

CAudioManagers::CAudioManagers() : m_pRemoteConMan(new RemoteConMan()) {
    RemoteConMan::Install(m_pRemoteConMan);
    m_pMvipMgr.reset(new MvipMgr());
    MvipMgr::Install(m_pMvipMgr.get());
    m_pFarConnects = std::make_unique<CFarConnects>();
    CFarConnects::Install(m_pFarConnects.get());
}

CAudioManagers::~CAudioManagers() {
    CFarConnects::Uninstall(m_pFarConnects.get());
    m_pFarConnects.reset();
    // Each manager is uninstalled before it is reset, so Instance stops returning it before the
    // object is destroyed; the order runs backwards from the constructor's.
    MvipMgr::Uninstall(m_pMvipMgr.get());
    m_pMvipMgr.reset();
    RemoteConMan::Uninstall(m_pRemoteConMan);
    m_pRemoteConMan->Release();
}
