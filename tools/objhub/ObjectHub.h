// CObjectHub: the object stack of one hub as the hub program starts it (the service-port registry
// with advertisement and configuration service, the proxy helpers and one service per object
// type, the storage manager), with stand-ins for what call handling would publish: a line
// manager, two studios and two phone lines. What it learns of other hubs it prints (HubReport.h).
//
// Threading and lifetime: built, started and destroyed on the main thread. The destructor tears
// down in an order that keeps every thread from reaching what is gone: the application pump
// stops, then the registry stops the discovery and the services and destroys the directory, then
// the pump's queue is drained and the helpers and the application go.
#pragma once

#include "HubApplication.h"
#include "HubOptions.h"
#include "HubReport.h"
#include "NamedHostLookup.h"

#include "objects/directory/HNetObj.h"
#include "objects/proxies/ProxyHelperAppDir.h"
#include "objects/proxies/ProxyHelperDirDevice.h"
#include "objects/proxies/ProxyHelperLM.h"
#include "objects/proxies/ProxyHelperPhoneLine.h"
#include "objects/proxies/ProxyHelperRemCon.h"
#include "objects/proxies/ProxyHelperStorageManager.h"
#include "objects/proxies/ProxyHelperStudio.h"
#include "objects/services/ServicePortMap.h"
#include "objects/storage/HStorageManagerRegistry.h"
#include "platform/DataRootLock.h"
#include "platform/Socket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CHubDiscovery;

class CObjectHub {
public:
    static constexpr uint32_t kBaseIntervalMs = 4250;
    static constexpr uint32_t kIntervalSpreadMs = 250;

    explicit CObjectHub(const CHubOptions& options);
    ~CObjectHub();
    CObjectHub(const CObjectHub&) = delete;
    CObjectHub& operator=(const CObjectHub&) = delete;

    // Brings the stack up; false with the reason when the data root is another hub's (or cannot
    // be opened) or a port cannot be had. Nothing is written in a root that another hub holds.
    [[nodiscard]] bool Start(std::string& error);

    uint32_t GetHostId() const { return m_nHostId; }
    uint32_t GetIntervalMs() const { return m_nIntervalMs; }

private:
    // Points the process at the root of the options (when one is given) and takes its lock, as the
    // hub program does; false with the reason when it cannot be had.
    [[nodiscard]] bool TakeDataRoot(std::string& error);
    // The host id and the advertisement port: the options, else the hub settings.
    void ReadSettings();
    void RegisterServices();
    [[nodiscard]] bool PublishObjects(std::string& error);
    [[nodiscard]] bool CheckPorts(std::string& error);

    const CHubOptions m_options;
    // Held until everything else is gone.
    platform::DataRootLock m_rootLock;
    std::unique_ptr<CNamedHostLookup> m_pNamedLookup;
    std::unique_ptr<platform::ScopedHostLookup> m_pLookupInUse;
    std::unique_ptr<CEchoTraceSink> m_pTrace;
    uint32_t m_nHostId = 1;
    uint16_t m_nAdvertisePort = CHubOptions::kDefaultAdvertisePort;
    uint32_t m_nIntervalMs = kBaseIntervalMs;

    std::unique_ptr<CHubApplication> m_pApplication;
    // Constructed in the order of the hub's start-up and destroyed in reverse, after the registry.
    CProxyHelperAppDir m_appDirHelper;
    CProxyHelperLM m_lineManagerHelper;
    CProxyHelperStudio m_studioHelper;
    CProxyHelperPhoneLine m_phoneLineHelper;
    CProxyHelperDirDevice m_dirDeviceHelper;
    CProxyHelperRemCon m_remConHelper;
    CProxyHelperStorageManager m_storageHelper;
    std::unique_ptr<CServicePortMap> m_pPorts;
    // Owned by the registry.
    CHubDiscovery* m_pDiscovery = nullptr;
    HStorageManagerRegistry m_storage;
    std::vector<HNetObj> m_standIns;
};
