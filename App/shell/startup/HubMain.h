// CHubMain: the hub's start-up, its wait for the stop flag, and its teardown. Start creates every
// object and thread of the hub in a fixed order (settings, advertisement and services, proxy
// helpers, the application pump, the remote connection manager with the ring receivers and the
// tones, the storage manager, the audio thread, the console, the line manager, the configured
// studios, the boards and their phone lines, the timeslots of the tones and hybrids, the switching
// devices, the services, the AP server, the MVIP manager and the first pool update); no failed
// step stops it, each is traced. The destructor stops every thread that can call an
// object before anything those threads reach is destroyed, and joins it.
//
// Threading and lifetime: built, started, run and destroyed on the hub's main thread. The stop
// flag is written by the shell's thread and only read here.
#pragma once

#include "HubAudio/AudioManagers.h"
#include "HubAudio/LocalTones.h"
#include "NetAccess/DatagramLink.h"
#include "calls/HubCallAudio.h"
#include "calls/PhoneLineCallback.h"
#include "objects/proxies/ProxyHelperAppDir.h"
#include "objects/proxies/ProxyHelperDirDevice.h"
#include "objects/proxies/ProxyHelperLM.h"
#include "objects/proxies/ProxyHelperPhoneLine.h"
#include "objects/proxies/ProxyHelperRemCon.h"
#include "objects/proxies/ProxyHelperStorageManager.h"
#include "objects/proxies/ProxyHelperStudio.h"
#include "objects/services/ServicePortMap.h"
#include "objects/storage/HStorageManagerRegistry.h"
#include "shell/startup/HubConfiguration.h"
#include "shell/startup/HubStartParams.h"

#include <cstdint>
#include <memory>

class CHubMain {
public:
    static constexpr uint32_t kBaseIntervalMs = 4250;
    static constexpr uint32_t kIntervalSpreadMs = 250;
    static constexpr uint32_t kPollMs = 100;

    explicit CHubMain(CHubStartParams& params);
    ~CHubMain();
    CHubMain(const CHubMain&) = delete;
    CHubMain& operator=(const CHubMain&) = delete;

    // Start-up, every step in order.
    void Start();
    // Waits until the stop flag is set.
    void WaitForStop() const;

private:
    void StartCommandRunner();
    void ReadConfigurationHead();
    void ReadSettings();
    void CreateServices();
    void RegisterAudio();
    void OpenStorageManager();
    void StartConsole();
    void CreateLineManager();
    void ReadConfigurationBody();
    void StartLines();
    // The tones and the configured hybrids take their MVIP timeslots, in order of creation, once
    // the boards' lines hold the timeslots of their ports; each keeps its own for the hub's life.
    void GiveTimeslots();
    void StartSwitching();
    void RegisterStudios();
    void StartApServer();
    void StartTestReceiver();
    // The board-level maintenance console, when the command line asks for it.
    void StartMaintenance();

    CHubStartParams& m_params;
    // The remote connection manager and the MVIP manager. They come first and so go last: every
    // member after them may hold endpoints registered with them or timeslots taken from them.
    CAudioManagers m_audioManagers;
    // Call handling's audio and the network lines' event sink, installed by Start and taken out
    // by the destructor.
    CHubCallAudio m_callAudio;
    CPhoneLineCallback m_lineCallback;
    // Where the simulated lines of a hub without boards send their records.
    CDatagramLink m_simLineLink;
    CHubConfiguration m_configuration;
    std::unique_ptr<class CConfigReader> m_pReader;
    std::unique_ptr<class CTestReceiver> m_pReceiver;
    std::unique_ptr<class CAPServer> m_pApServer;
    uint32_t m_nIntervalMs = kBaseIntervalMs;
    bool m_bRunnerStarted = false;

    // Constructed in the order of start-up and destroyed in reverse, after the services.
    std::unique_ptr<CProxyHelperAppDir> m_pAppDirHelper;
    std::unique_ptr<CProxyHelperLM> m_pLineManagerHelper;
    std::unique_ptr<CProxyHelperStudio> m_pStudioHelper;
    std::unique_ptr<CProxyHelperPhoneLine> m_pPhoneLineHelper;
    std::unique_ptr<CProxyHelperDirDevice> m_pDirDeviceHelper;
    std::unique_ptr<CProxyHelperRemCon> m_pRemConHelper;
    std::unique_ptr<CProxyHelperStorageManager> m_pStorageHelper;
    std::unique_ptr<CServicePortMap> m_pPorts;
    HStorageManagerRegistry m_storage;
    // The local tone device's four endpoints.
    CLocalTones m_tones{m_audioManagers};
};

// The hub's main thread: start-up, the wait for the stop flag, teardown; returns 0.
uint32_t HubMainThread(CHubStartParams* params);
