// CObjectHub: start-up and teardown of one hub's object stack.
#include "ObjectHub.h"

#include "HubReport.h"
#include "RegistryAccess/NetRegCommon.h"
#include "foundation/Random.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/discovery/Advertise.h"
#include "objects/discovery/HubDiscovery.h"
#include "objects/discovery/SendConfigSvc.h"
#include "objects/interfaces/tests/CallHandlingFakes.h"
#include "objects/services/Service.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

#include <cstdlib>
#include <filesystem>

namespace {

// Host id used when neither the option nor the settings give one.
constexpr uint32_t kHostIdAtStart = 1;
// Only the low eight bits of the host id seed the interval, so ids equal in those bits, such as
// 0x0A520001 and 0x0B520001, get the same interval.
constexpr uint32_t kSeedMask = 0xFF;
constexpr int kStudioCount = 2;
constexpr int kPhoneLineCount = 2;

// The object types in the order start-up registers their services, with their ports above the
// base port (the configuration service has base + 1).
struct ServiceEntry {
    uint32_t type;
    // Added to the base port; with base 7000 the line manager serves on 7002 and the remote
    // connection manager on 7008.
    uint16_t offset;
};
// RegisterServices pairs these entries with its helper array by position, so reordering one means
// reordering the other.
constexpr ServiceEntry kServices[] = {
    {OT_LINE_MANAGER, 2},    {OT_STUDIO, 3},   {OT_PHONE_LINE, 4},          {OT_DIR_DEVICE, 5},
    {OT_STORAGE_MANAGER, 6}, {OT_DIRECTOR, 7}, {OT_REMOTE_CONN_MANAGER, 8},
};
constexpr uint16_t kConfigServiceOffset = 1;

// Registers under the directory's write lock; false when the lock cannot be had or RegisterObj
// refuses the object.
bool Register(const HNetObj& object) {
    CObjDirWriteLock directory;
    return directory.IsValid() && directory->RegisterObj(object, 0);
}

// Whether the registry holds the hub's settings; a fresh root has none, and its hub takes the
// built-in defaults, which is said once.
bool HasHubSettings() {
    platform::HKEY key = 0;
    // The key is opened only to learn whether it exists, and it is closed at once.
    if (platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, kHubSettingsKey, platform::KEY_READ, &key) ==
        platform::kRegSuccess) {
        platform::CloseRegKey(key);
        return true;
    }
    // The text names host id 1 and port 8100, the values of kHostIdAtStart and
    // kDefaultAdvertisePort, and must change if they do.
    PrintLine("note: no hub settings in " + platform::RegistryFile() + ": the built-in defaults stand (host id 1, " +
              "advertisement port 8100) where no option gives them");
    return false;
}

}  // namespace

CObjectHub::CObjectHub(const CHubOptions& options) : m_options(options) {}

CObjectHub::~CObjectHub() {
    // m_pApplication is null when Start failed before creating it. Otherwise the pump stops first,
    // so no queued bind or update runs during teardown.
    if (m_pApplication)
        m_pApplication->StopAndWait();
    // Destroying the registry stops discovery and the services; the discovery it owns goes with
    // it, so the raw pointer is cleared.
    m_pPorts.reset();
    m_pDiscovery = nullptr;
    // The link is removed only once the registry, and with it the service threads, is gone.
    SetCallHandlingLink(nullptr);
    if (m_pApplication) {
        // Cleared before m_standIns is emptied, because that vector holds the handle of the line
        // manager this pointer refers to.
        m_pApplication->SetLineManager(nullptr);
        // Messages still queued go back to the pools without running.
        m_pApplication->ReturnQueued();
    }
    m_storage.Close();
    m_storage.Release();
    m_standIns.clear();
    m_pApplication.reset();
}

bool CObjectHub::TakeDataRoot(std::string& error) {
    if (!m_options.m_root.empty()) {
        // Errors from creating the directory are ignored; an unusable root shows up as a failure
        // of Take.
        std::error_code ignored;
        std::filesystem::create_directories(m_options.m_root, ignored);
        // Overwrites any inherited value, so the --root option wins over the environment.
        setenv("TOVRA_ROOT", m_options.m_root.c_str(), 1);
        setenv("TOVRA_REGISTRY", (std::filesystem::path(m_options.m_root) / "registry.db").c_str(), 1);
    }
    return m_rootLock.Take(platform::DataRoot(), &error);
}

bool CObjectHub::Start(std::string& error) {
    if (!TakeDataRoot(error))
        return false;
    if (!m_options.m_name.empty()) {
        // The scoped lookup stays installed while m_pLookupInUse lives; m_pNamedLookup is declared
        // before it and so is destroyed after it.
        m_pNamedLookup = std::make_unique<CNamedHostLookup>(m_options.m_name, platform::CurrentHostLookup());
        m_pLookupInUse = std::make_unique<platform::ScopedHostLookup>(*m_pNamedLookup);
    }
    m_pTrace = std::make_unique<CEchoTraceSink>(m_options.m_traceModules);

    // Must come before the seed, which is taken from the host id.
    ReadSettings();
    CRandom random(0, kIntervalSpreadMs, m_nHostId & kSeedMask);
    // The mask keeps the addition to 0..255, so the interval lies between 4250 and 4505 ms.
    m_nIntervalMs = kBaseIntervalMs + (random.Next() & 0xFF);

    // The pump is started and installed as the link before the registry exists.
    m_pApplication = std::make_unique<CHubApplication>();
    m_pApplication->Start();
    SetCallHandlingLink(m_pApplication.get());
    auto discovery = std::make_unique<CHubDiscovery>();
    m_pDiscovery = discovery.get();
    // The configuration service gets base + 1, and the registry takes ownership of the discovery.
    m_pPorts = std::make_unique<CServicePortMap>(m_nAdvertisePort, m_nIntervalMs,
                                                 static_cast<uint16_t>(m_options.m_basePort + kConfigServiceOffset),
                                                 std::move(discovery));
    {
        CObjDirWriteLock directory;
        // Installed before any object is registered, so every host learned from then on prints an
        // up or down line.
        directory->AddHostCallback(PrintHostChange);
    }
    RegisterServices();
    if (!PublishObjects(error))
        return false;
    m_pPorts->StartServices();
    return CheckPorts(error);
}

void CObjectHub::ReadSettings() {
    // Options come first. The settings are read only for what the options leave out, and only when
    // the settings key exists. With --host-id but no --adv-port, only the port comes from the
    // settings.
    m_nHostId = m_options.m_hostId.value_or(kHostIdAtStart);
    m_nAdvertisePort = m_options.m_advertisePort.value_or(CHubOptions::kDefaultAdvertisePort);
    if ((!m_options.m_hostId || !m_options.m_advertisePort) && HasHubSettings()) {
        CNetRegCommon settings;
        if (!m_options.m_hostId)
            m_nHostId = settings.readHostId(kHostIdAtStart);
        if (!m_options.m_advertisePort)
            m_nAdvertisePort = static_cast<uint16_t>(settings.readAdvertisePort(CHubOptions::kDefaultAdvertisePort));
    }
    SetHostIdOfThisHub(m_nHostId);
}

void CObjectHub::RegisterServices() {
    // Must line up index by index with kServices.
    CProxyHelper* const helpers[] = {&m_lineManagerHelper, &m_studioHelper, &m_phoneLineHelper, &m_dirDeviceHelper,
                                     &m_storageHelper,     &m_appDirHelper, &m_remConHelper};
    for (size_t i = 0; i < std::size(kServices); ++i)
        m_pPorts->GetService(kServices[i].type, helpers[i],
                             static_cast<uint16_t>(m_options.m_basePort + kServices[i].offset));
}

bool CObjectHub::PublishObjects(std::string& error) {
    m_storage.Create();
    if (!m_storage.Open(CStorageManagerRegistry::kDefaultRootPath) || !Register(m_storage)) {
        error = "cannot open the storage manager";
        return false;
    }
    // Its body pointer must stay alive while set; m_standIns holds the handle until after the
    // destructor clears the pointer.
    const HNetObj lineManager = test_objects::MakeStandIn<test_objects::FakeLineManager>(nullptr);
    m_pApplication->SetLineManager(static_cast<test_objects::FakeLineManager*>(lineManager.GetBody()));
    m_standIns.push_back(lineManager);
    for (int i = 1; i <= kStudioCount; ++i)
        m_standIns.push_back(test_objects::MakeStandIn<test_objects::FakeStudio>("Studio " + std::to_string(i)));
    for (int i = 0; i < kPhoneLineCount; ++i)
        m_standIns.push_back(test_objects::MakeStandIn<test_objects::FakePhoneLine>(false));
    // The first failure stops the loop; objects registered before it stay registered.
    for (const HNetObj& object : m_standIns) {
        if (!Register(object)) {
            error = "cannot register the stand-in objects";
            return false;
        }
    }
    return true;
}

bool CObjectHub::CheckPorts(std::string& error) {
    // Checks the advertisement, then the configuration service, then each service in kServices
    // order; the error names the first that fails.
    if (!m_pDiscovery->GetAdvertise()->IsListening()) {
        error = "cannot listen on the advertisement port " + std::to_string(m_nAdvertisePort);
        return false;
    }
    if (!m_pDiscovery->GetConfigService()->IsListening()) {
        error = "cannot serve on port " + std::to_string(m_options.m_basePort + kConfigServiceOffset);
        return false;
    }
    for (const ServiceEntry& entry : kServices) {
        const auto port = static_cast<uint16_t>(m_options.m_basePort + entry.offset);
        CService* service = m_pPorts->FindService(port);
        // A service that was never created is reported the same way as one that is not listening.
        if (service == nullptr || !service->IsListening()) {
            error = "cannot serve on port " + std::to_string(port);
            return false;
        }
    }
    return true;
}
