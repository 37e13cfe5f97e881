// CHubMain: the hub's start-up in order, the wait for the stop flag and the teardown.
#include "shell/startup/HubMain.h"

#include "HubAudio/AudioEndpoints.h"
#include "HubAudio/AudioSysThread.h"
#include "HubAudio/RemoteConManProxy.h"
#include "HubAudio/VarixMan.h"
#include "NetAccess/AllPortsLock.h"
#include "NetAccess/NetCardMgr.h"
#include "NetAccess/NetLine.h"
#include "RegistryAccess/NetRegCommon.h"
#include "RegistryAccess/RegKey.h"
#include "RegistryAccess/TelnetSettings.h"
#include "TelnetServer/VOPTelnetServer.h"
#include "TelnetServer/maintenance/MaintenanceConsole.h"
#include "calls/Application.h"
#include "calls/ApplicationCall.h"
#include "calls/LineManager.h"
#include "calls/NetLineAdapter.h"
#include "directors/AppDirProxy.h"
#include "directors/DirDeviceProxy.h"
#include "directors/Directors.h"
#include "directors/ap/APClientThread.h"
#include "directors/ap/APServer.h"
#include "directors/ap/APSettings.h"
#include "foundation/Random.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/discovery/HubDiscovery.h"
#include "objects/rudp/RudpLog.h"
#include "shell/CommandInterpreter.h"
#include "shell/CommandRepeatThread.h"
#include "shell/HubVersion.h"
#include "shell/startup/ConfigReader.h"
#include "shell/startup/ConfiguredSimLines.h"
#include "shell/startup/HubCallbacks.h"
#include "shell/startup/PhoneLineSetup.h"
#include "shell/startup/TestReceiver.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

// Brings the hub up in a fixed order, waits for the stop flag and tears it all down again. Start
// reads the configuration file's host section before the registry settings, so the file supplies
// the defaults that the registry and command-line options then override. It reads the file's body
// only after the application thread and the line manager exist, because the body creates studios
// and consoles. CHubMain owns the configuration, the service port map, the proxy helpers, the
// reader between the two parse steps, and the optional AP server and test receiver. The destructor
// stops the threads before it releases the configured objects and the helpers they rely on.
TRACE_MODULE_OF(trace_modules::kInitializeTovra);

namespace {

constexpr const char* kCommandFile = "D:\\Logs\\Logs.cfg";
constexpr const char* kLogFolder = "D:\\Logs";
constexpr uint32_t kMaxDirNum = 99;
// Only the host id's low eight bits seed the advertise interval, so hubs whose ids differ only
// above them get the same interval.
constexpr uint32_t kSeedMask = 0xFF;
// With the default base port 7000, the config service listens at 7001, and the proxy services of
// CreateServices take 7002 to 7008.
constexpr uint16_t kConfigServiceOffset = 1;
constexpr size_t kVersionSize = 128;
constexpr char kBasePortValue[] = "BasePort";
constexpr char kTestReceiverPortValue[] = "TestReceiverPort";
// Where the simulated lines' records go when the test receiver runs.
constexpr char kTestLinkPortValue[] = "TestLinkPort";
// Used when the registry holds no TestLinkPort value.
constexpr uint32_t kDefaultTestLinkPort = 10235;
constexpr uint32_t kLoopback = 0x7F000001;

// Takes the directory's write lock for this one registration only; false both when the lock is not
// valid and when the directory refuses the object.
bool Register(const HNetObj& object) {
    CObjDirWriteLock directory;
    return directory.IsValid() && directory->RegisterObj(object, 0);
}

// Returns def when the hub settings key cannot be opened; otherwise def is passed on to GetDword
// as its fallback.
uint32_t ReadHubDword(const char* name, uint32_t def) {
    CRegKey key;
    if (!key.Open(kHubSettingsKey, true, false))
        return def;
    return key.GetDword("", name, def);
}

// One line of the no-board report: an error when boards that the system is set up with are
// missing, information for a hub without boards by design (its studios use other hubs' lines).
void SayNoBoard(bool missing, const char* text) {
    if (missing)
        TRACE_ERROR("%s", text);
    else
        TRACE_INFO("%s", text);
}

// Having no boards at all counts as kErrorNoBoard whatever the manager's return code is; with
// boards, a zero code means they are all up. Only the no-board case looks at the locate failure: a
// non-empty failure text means expected boards are missing, so the three lines come out as errors,
// while an empty one marks a hub without boards by design, and they come out as information.
void ReportBoards(const CNetCardMgr& manager) {
    const uint32_t code = manager.GetBoardCount() == 0 ? CNetCardMgr::kErrorNoBoard : manager.GetReturnCode();
    if (code == 0) {
        TRACE_INFO("CNetCardMgr: %d NetWork Card(s) are Up and Running\n",
                   static_cast<int32_t>(manager.GetBoardCount()));
        return;
    }
    if (code != CNetCardMgr::kErrorNoBoard) {
        TRACE_ERROR("CNetCardMgr: Return Code = %d \n", static_cast<int32_t>(code));
        return;
    }
    const std::string& failure = manager.GetLocateFailure();
    if (!failure.empty())
        TRACE_ERROR("CNetCardMgr: %s\n", failure.c_str());
    char total[64];
    std::snprintf(total, sizeof total, "CNetCardMgr: Total Cards = %d \n",
                  static_cast<int32_t>(manager.GetBoardCount()));
    SayNoBoard(!failure.empty(), total);
    SayNoBoard(!failure.empty(), "CNetCardMgr: There is no NET Card on the Server\n");
    SayNoBoard(!failure.empty(), "CNetCardMgr: The Service Is Not Up\n");
}

}  // namespace

CHubMain::CHubMain(CHubStartParams& params) : m_params(params) {}

void CHubMain::Start() {
    StartCommandRunner();
    RudpSetLogCallback(&HubRudpLog);
    // Runs before ReadSettings, so the file's H, B and A values become the defaults that the
    // registry and options override.
    ReadConfigurationHead();
    ReadSettings();
    CreateServices();
    SetCallAudio(&m_callAudio);
    SetLineEventSink(&m_lineCallback);
    CreateApplication();
    InstallDirectors();
    RegisterAudio();
    OpenStorageManager();
    AudioSysStart();
    TRACE_INFO("--App.Run()\n");
    StartConsole();
    CreateLineManager();
    // Needs the application thread and the line manager created above; the studios it creates are
    // registered only later, in RegisterStudios.
    ReadConfigurationBody();
    StartLines();
    // The hybrids exist only once the body has been read, so timeslots are handed out after it.
    GiveTimeslots();
    StartSwitching();
    RegisterStudios();
    m_pPorts->StartServices();
    StartApServer();
    m_audioManagers.GetMvipMgr().SetStarted(true);
    if (CLineManager* lineManager = GetLineManager())
        lineManager->RequestPoolUpdate();
    StartTestReceiver();
    StartMaintenance();
}

// Polls rather than blocks, so a stop is noticed up to kPollMs late.
void CHubMain::WaitForStop() const {
    while (m_params.stop.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
}

void CHubMain::StartCommandRunner() {
    CCommandRepeatThread& runner = CCommandRepeatThread::Instance(HubInterpreter());
    // Remembered so that the destructor stops and joins the runner only when it really started.
    m_bRunnerStarted = runner.Start(kCommandFile, kLogFolder);
    if (m_bRunnerStarted)
        TRACE_INFO("Log to file ON!\n");
    else
        TRACE_ERROR("Log to file OFF!\n");
}

// Without a configuration file nothing is read. Any failure in naming, opening or reading the host
// section drops the reader, so ReadConfigurationBody skips the body too. A reader kept here holds
// the open file until the body is read.
void CHubMain::ReadConfigurationHead() {
    if (m_params.options.configFile.empty())
        return;
    m_pReader = std::make_unique<CConfigReader>(m_configuration);
    if (!m_pReader->SetFileName(m_params.options.configFile.c_str()) || !m_pReader->Open()) {
        m_pReader.reset();
        return;
    }
    if (!m_pReader->ParseHostInfo())
        m_pReader.reset();
}

void CHubMain::ReadSettings() {
    char version[kVersionSize];
    std::snprintf(version, sizeof version, "%s", m_params.version);
    SetHubVersionText(version);
    CNetRegCommon settings;
    settings.writeBoardRev(version, kMaxDirNum);
    const HubStartOptions& options = m_params.options;
    // For each port, the order of precedence is the command-line option, then the registry value,
    // then the value already in the configuration (the file's or the built-in default). The host
    // id has no option; the file's value is passed to readHostId as the default.
    m_configuration.m_basePort = options.basePort.value_or(
        static_cast<uint16_t>(ReadHubDword(kBasePortValue, m_configuration.m_basePort)));
    m_configuration.m_hostId = settings.readHostId(m_configuration.m_hostId);
    m_configuration.m_advertisePort = options.advertisePort.value_or(
        static_cast<uint16_t>(settings.readAdvertisePort(m_configuration.m_advertisePort)));
    // Set before any service is created, so everything built afterwards sees this hub's id.
    SetHostIdOfThisHub(m_configuration.m_hostId);

    // The seed comes from the host id, so one hub gets the same interval on every start. For
    // example, host id 0x1234 seeds with 0x34, and the interval is kBaseIntervalMs plus the
    // generator's next value for the range 0 to kIntervalSpreadMs.
    CRandom random(0, kIntervalSpreadMs, m_configuration.m_hostId & kSeedMask);
    m_nIntervalMs = kBaseIntervalMs + random.Next();
    TRACE_INFO("Advertise interval=%d\n", static_cast<int32_t>(m_nIntervalMs));
}

// Each object type's proxy service listens at the base port plus its offset; with base 7000,
// line-manager proxies use 7002 and the remote connection manager uses 7008. The helpers are owned
// here, and the destructor resets the port map before any of them.
void CHubMain::CreateServices() {
    const uint16_t base = m_configuration.m_basePort;
    m_pPorts = std::make_unique<CServicePortMap>(m_configuration.m_advertisePort, m_nIntervalMs,
                                                 static_cast<uint16_t>(base + kConfigServiceOffset),
                                                 std::make_unique<CHubDiscovery>());
    m_pAppDirHelper = std::make_unique<CProxyHelperAppDir>(&MakeAppDirProxy);
    m_pLineManagerHelper = std::make_unique<CProxyHelperLM>();
    m_pStudioHelper = std::make_unique<CProxyHelperStudio>();
    m_pPhoneLineHelper = std::make_unique<CProxyHelperPhoneLine>();
    m_pDirDeviceHelper = std::make_unique<CProxyHelperDirDevice>(&MakeDirDeviceProxy);
    m_pRemConHelper = std::make_unique<CProxyHelperRemCon>(&MakeRemoteConManProxy);
    m_pStorageHelper = std::make_unique<CProxyHelperStorageManager>();
    struct Binding {
        uint32_t type;
        CProxyHelper* helper;
        uint16_t offset;
    };
    const Binding bindings[] = {
        {OT_LINE_MANAGER, m_pLineManagerHelper.get(), 2},   {OT_STUDIO, m_pStudioHelper.get(), 3},
        {OT_PHONE_LINE, m_pPhoneLineHelper.get(), 4},       {OT_DIR_DEVICE, m_pDirDeviceHelper.get(), 5},
        {OT_STORAGE_MANAGER, m_pStorageHelper.get(), 6},    {OT_DIRECTOR, m_pAppDirHelper.get(), 7},
        {OT_REMOTE_CONN_MANAGER, m_pRemConHelper.get(), 8},
    };
    for (const Binding& binding : bindings)
        m_pPorts->GetService(binding.type, binding.helper, static_cast<uint16_t>(base + binding.offset));
}

void CHubMain::RegisterAudio() {
    InstallAudioEndpointServices();
    {
        // The write lock is held only while the host callback is added.
        CObjDirWriteLock directory;
        if (directory.IsValid())
            directory->AddHostCallback(&MyHostCallback);
    }
    if (!RegisterRemoteConMan())
        TRACE_ERROR("Assert failed!\n");
    m_configuration.m_deviceIndex = m_audioManagers.GetRemoteConMan().AllocDevice();
    // The ring receivers (timeslots 253 and 254) come first under the device index, the tones
    // beside them, and the configured hybrids after those.
    if (!m_audioManagers.GetMvipMgr().RegisterRingReceivers(m_configuration.m_deviceIndex) ||
        !m_tones.Register(m_configuration.m_deviceIndex))
        TRACE_ERROR("Assert failed!\n");
}

// The tones take their timeslots first, then each configured hybrid gets one from the MVIP
// manager. Failures are ignored, and the destructor takes the hybrids' slots back.
void CHubMain::GiveTimeslots() {
    static_cast<void>(m_tones.TakeTimeslots());
    for (const std::unique_ptr<CHybrid>& hybrid : m_configuration.m_hybrids)
        static_cast<void>(m_audioManagers.GetMvipMgr().GiveTimeslot(*hybrid));
}

void CHubMain::OpenStorageManager() {
    m_storage.Create();
    // On a failed open or registration the storage manager is closed and released, and start-up
    // goes on without it.
    if (!m_storage.Open(CStorageManagerRegistry::kDefaultRootPath) || !Register(m_storage)) {
        TRACE_ERROR("ERROR!: Storage Manager path Open() failed!\n");
        m_storage.Close();
        m_storage.Release();
    }
}

// The telnet settings keep their defaults when the key cannot be opened, and a command-line port
// overrides the registry's. On failure the server singleton is destroyed at once.
void CHubMain::StartConsole() {
    STelnetSettings settings;
    {
        CRegKey key;
        if (key.Open(kHubSettingsKey, true, false))
            settings = ReadTelnetSettings(key);
    }
    const uint16_t port = m_params.options.telnetPort.value_or(static_cast<uint16_t>(settings.port));
    CVOPTelnetServer* server = CVOPTelnetServer::Create(HubInterpreter(), settings.maxClients);
    if (server == nullptr || !server->Start(settings.login.c_str(), port)) {
        TRACE_ERROR("ERROR: Unable to open telnet server on port %d!\n", static_cast<int32_t>(port));
        CVOPTelnetServer::Destroy();
        return;
    }
    TRACE_INFO("Telnet server started on port %d...\n", static_cast<int32_t>(server->GetPort()));
}

void CHubMain::CreateLineManager() {
    CLineManager* manager = ::CreateLineManager();
    // Cleared again in the destructor, only after the line manager has been destroyed.
    SetInsideNetLineFactory(&MakeInsideSimLine);
    if (!Register(HLineManager(manager)))
        TRACE_ERROR("Assert failed!\n");
}

void CHubMain::ReadConfigurationBody() {
    if (!m_pReader)
        return;
    CConfigReader* reader = m_pReader.get();
    // ParseConfig's result is ignored; the reader, with its file, is released once
    // RunOnApplication returns.
    static_cast<void>(RunOnApplication([reader] { static_cast<void>(reader->ParseConfig()); }));
    m_pReader.reset();
}

void CHubMain::StartLines() {
    // Simulated lines replace the boards only when the file asks for them and configures at least
    // one phone line. Otherwise the boards are started and their channels given phone lines.
    // Without the test receiver no send socket is opened, yet the simulated lines are still
    // created on the link.
    if (m_configuration.m_bSimulatedLines && !m_configuration.m_configuredLines.empty()) {
        // With the test receiver the simulated lines' records go to its peer beside it.
        if (m_params.options.testReceiver &&
            !m_simLineLink.OpenSend(kLoopback,
                                    static_cast<uint16_t>(ReadHubDword(kTestLinkPortValue, kDefaultTestLinkPort))))
            TRACE_ERROR("ERROR: Unable to open the simulated lines' send socket!\n");
        CObjDirWriteLock directory;
        if (directory.IsValid())
            configured_sim_lines::CreateConfiguredSimLines(directory, m_configuration, m_simLineLink);
        return;
    }
    CNetCardMgr& manager = CNetCardMgr::Instance();
    if (manager.GetBoardCount() > 0) {
        // The directory first, then the ports, in the order a line operation under the directory
        // takes them; the boards' events wait until every channel has its phone line.
        CObjDirWriteLock directory;
        const CAllPortsLock ports;
        manager.Start();
        if (directory.IsValid())
            phone_line_setup::InitPhoneLines(directory, &manager);
    }
    // Runs whether or not any board was found, so a hub without boards still reports that.
    ReportBoards(manager);
}

void CHubMain::StartSwitching() {
    // Opened before the line is begun: opening traces lines of its own.
    const int32_t devices = OpenVarixs();
    TRACE_INFO("OpenVarixs found %d Varix devices!\n", devices);
    StartQuorral();
    ResetVarixs();
}

void CHubMain::RegisterStudios() {
    CObjDirWriteLock directory;
    if (!directory.IsValid())
        return;
    // A studio that fails to register is traced, and the rest are still registered.
    for (const HStudio& studio : m_configuration.m_studios) {
        if (!directory->RegisterObj(studio, 0))
            TRACE_ERROR("ERROR: cannot register a configured studio\n");
    }
}

void CHubMain::StartApServer() {
    const uint32_t port = m_params.options.apPort.value_or(ReadHubDword(kAPPortValue, m_configuration.m_apPort));
    // Only the low 16 bits reach Listen, so a configured 65536 counts as 0 and also switches the
    // server off.
    if ((port & 0xFFFF) == 0) {
        TRACE_INFO("NOTE: AP server is switched off (\"%s\" is 0)\n", kAPPortValue);
        return;
    }
    const SAPSettings settings = ReadAPSettings();
    SAPClientOptions options;
    options.sessions.masterUserPrefix = settings.masterUserPrefix;
    options.sessions.maxSessions = settings.maxSessions;
    m_pApServer = std::make_unique<CAPServer>(options, settings.maxConnections);
    if (!m_pApServer->Listen(static_cast<uint16_t>(port))) {
        TraceListenFailure(*m_pApServer);
        // Dropped so that the destructor finds no server to stop.
        m_pApServer.reset();
        return;
    }
    m_pApServer->Start();
    TRACE_INFO("NOTE: AP server is running!\n");
}

void CHubMain::StartTestReceiver() {
    if (!m_params.options.testReceiver)
        return;
    m_pReceiver = std::make_unique<CTestReceiver>(m_configuration);
    const auto port = static_cast<uint16_t>(ReadHubDword(kTestReceiverPortValue, CTestReceiver::kDefaultPort));
    // On a failed open the receiver is dropped, and the hub runs without it.
    if (!m_pReceiver->Open(port))
        m_pReceiver.reset();
}

void CHubMain::StartMaintenance() {
    if (!m_params.options.maintenanceConsole)
        return;
    if (!StartMaintenanceConsole(ReadMaintenancePort())) {
        TRACE_ERROR("ERROR: Unable to start the maintenance console!\n");
        return;
    }
    TRACE_INFO("Maintenance console started on port %d...\n", static_cast<int32_t>(MaintenanceConsolePort()));
}

// Stops the listeners and threads first (maintenance console, test receiver, AP server and its
// client threads, telnet, command runner, switching, the application) so that none of them can
// reach the objects released further down.
CHubMain::~CHubMain() {
    StopMaintenanceConsole();
    m_pReceiver.reset();
    m_pApServer.reset();
    CAPClientThread::CloseAllAndWait();
    m_audioManagers.GetMvipMgr().SetStarted(false);
    CVOPTelnetServer::Destroy();
    if (m_bRunnerStarted) {
        CCommandRepeatThread& runner = CCommandRepeatThread::Instance(HubInterpreter());
        runner.Stop(0);
        runner.Join();
    }
    StopQuorral();
    if (CApplication* application = GetApplication())
        application->StopAndWait();
    CNetCardMgr::DeleteInstance();
    SetLineEventSink(nullptr);
    m_pPorts.reset();
    AudioSysStop();
    CloseVarixs();
    DestroyApplication();
    DestroyLineManager();
    SetInsideNetLineFactory(nullptr);
    // The hybrids' timeslots go back before ReleaseObjects destroys the hybrids.
    for (const std::unique_ptr<CHybrid>& hybrid : m_configuration.m_hybrids)
        m_audioManagers.GetMvipMgr().TakeBackTimeslot(*hybrid);
    m_configuration.ReleaseObjects();
    RemoveDirectors();
    SetCallAudio(nullptr);
    m_storage.Close();
    m_storage.Release();
    m_pStorageHelper.reset();
    m_pRemConHelper.reset();
    m_pDirDeviceHelper.reset();
    m_pPhoneLineHelper.reset();
    m_pStudioHelper.reset();
    m_pLineManagerHelper.reset();
    m_pAppDirHelper.reset();
    // Cleared last, so R/UDP lines traced during teardown still reach HubRudpLog.
    RudpSetLogCallback(nullptr);
}

// Runs the hub's whole life on the calling thread and returns 0 once the stop flag is set;
// teardown happens as hub leaves scope.
uint32_t HubMainThread(CHubStartParams* params) {
    CHubMain hub(*params);
    hub.Start();
    hub.WaitForStop();
    return 0;
}
