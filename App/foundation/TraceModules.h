// The trace modules of the hub: the number and name of every source file that traces, in one
// table, so that no two files share a number. A source file declares its module with
//     TRACE_MODULE_OF(trace_modules::kMessagePump);
// Numbers 87 to 99 are left to test and benchmark programs.
#pragma once

#include "foundation/TraceModule.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

// One trace module: its number (below kTraceModuleCount) and its name as the console lists it.
struct TraceModuleId {
    // Indexes the level counters and each sink's table, so it must stay below kTraceModuleCount;
    // NumbersAreUnique checks this.
    uint32_t number;
    // Handed to CTraceModule as given and returned by TraceGetModuleName; names may contain spaces
    // or punctuation, and nothing checks that two names differ.
    const char* name;
};

namespace trace_modules {

// Trace.cpp already constructs module 0 with this same name, so a file declaring this entry would
// put number 0 into the module list twice.
inline constexpr TraceModuleId kAllErrorLog{0, "All error log"};
inline constexpr TraceModuleId kAdvertise{1, "Advertise"};
inline constexpr TraceModuleId kAdvertiseSend{2, "AdvertiseSend"};
inline constexpr TraceModuleId kApClientThread{3, "APClientThread"};
inline constexpr TraceModuleId kApCore{4, "APCore"};
inline constexpr TraceModuleId kAppDir{5, "appdir"};
inline constexpr TraceModuleId kAppDirProxy{6, "AppDirProxy"};
inline constexpr TraceModuleId kApplication{7, "Application"};
// AppThread_test.cpp captures module 8 by its number, not through this entry, so renumbering it
// breaks those tests.
inline constexpr TraceModuleId kAppThread{8, "AppThread"};
inline constexpr TraceModuleId kApServer{9, "APServer"};
inline constexpr TraceModuleId kCallDirDeviceTest{10, "CallDirDeviceTest"};
inline constexpr TraceModuleId kDirDevice{11, "DirDevice"};
inline constexpr TraceModuleId kDirDeviceAp2{12, "DirDeviceAP2"};
inline constexpr TraceModuleId kDirDeviceDd{13, "DirDeviceDD"};
inline constexpr TraceModuleId kDirDeviceProxy{14, "DirDeviceProxy"};
inline constexpr TraceModuleId kGlobalObjDirectory{15, "GlobalObjDirectory"};
inline constexpr TraceModuleId kHybrid{16, "Hybrid"};
inline constexpr TraceModuleId kInetSocket{17, "InetSocket"};
inline constexpr TraceModuleId kLineManager{18, "LineManager w/o Availability Logic"};
inline constexpr TraceModuleId kLineManagerGroup{19, "LineManagerGroup"};
inline constexpr TraceModuleId kLineManagerProxy{20, "LineManagerProxy"};
inline constexpr TraceModuleId kMessage{21, "Message"};
inline constexpr TraceModuleId kMessagePump{22, "MessagePump"};
inline constexpr TraceModuleId kNetObj{23, "NetObj"};
inline constexpr TraceModuleId kPhfMessageSend{24, "PHFmessage_send"};
inline constexpr TraceModuleId kPhoneLine{25, "PhoneLine"};
inline constexpr TraceModuleId kPhoneLineProxy{26, "phonelineproxy"};
inline constexpr TraceModuleId kProxyHelperAppDir{27, "ProxyHelperAppDir"};
inline constexpr TraceModuleId kProxyHelperBindDispatcher{28, "proxyhelperbinddispatcher"};
inline constexpr TraceModuleId kProxyHelperDirDevice{29, "ProxyHelperDirDevice"};
inline constexpr TraceModuleId kProxyHelperLm{30, "ProxyHelperLM"};
inline constexpr TraceModuleId kProxyHelperPhoneLine{31, "ProxyHelperPhoneLine"};
inline constexpr TraceModuleId kProxyHelperRemCon{32, "ProxyHelperRemCon"};
inline constexpr TraceModuleId kProxyHelperStorageManager{33, "ProxyHelperStorageManager"};
inline constexpr TraceModuleId kProxyHelperStudio{34, "ProxyHelperStudio"};
inline constexpr TraceModuleId kRemoteUpdater{35, "RemoteUpdater"};
inline constexpr TraceModuleId kScheduler{36, "Scheduler"};
inline constexpr TraceModuleId kSendConfigSvc{37, "SendConfigSvc"};
inline constexpr TraceModuleId kService{38, "Service"};
inline constexpr TraceModuleId kStorageManager{39, "StorageManager"};
inline constexpr TraceModuleId kStorageManagerProxy{40, "StorageManagerProxy"};
inline constexpr TraceModuleId kStorageManagerRegistry{41, "StorageManagerRegistry"};
inline constexpr TraceModuleId kStudio{42, "studio"};
inline constexpr TraceModuleId kStudioLine{43, "StudioLine"};
inline constexpr TraceModuleId kStudioProxy{44, "StudioProxy"};
inline constexpr TraceModuleId kSvcClientMap{45, "SvcClientMap"};
inline constexpr TraceModuleId kSvcThread{46, "SvcThread"};
// Trace.cpp declares this module for its own lines.
inline constexpr TraceModuleId kTrace{47, "Trace"};
inline constexpr TraceModuleId kInitializeTovra{48, "_InitializeTovra"};
// Numbers 49 to 59 and 63 to 70 have no module; nothing here needs the numbers to be contiguous.
inline constexpr TraceModuleId kVarixMan{60, "VarixMan"};
inline constexpr TraceModuleId kQuorralRxStates{61, "Quorralrxstates"};
inline constexpr TraceModuleId kHubHdlcMessageParser{62, "HubHDLCMessageParser"};
inline constexpr TraceModuleId kConnect64{71, "Connect64"};
inline constexpr TraceModuleId kVarix{72, "CVarix"};
inline constexpr TraceModuleId kQuorralCardHandler{73, "QuorralCardHandler"};
inline constexpr TraceModuleId kLc64{74, "LC64"};
inline constexpr TraceModuleId kMvipMgr{75, "MvipMgr"};
inline constexpr TraceModuleId kRc64{76, "RC64"};
inline constexpr TraceModuleId kRemoteConMan{77, "RemoteConMan"};
inline constexpr TraceModuleId kRemoteConManProxy{78, "RemoteConManProxy"};
inline constexpr TraceModuleId kRoute64{79, "Route64"};
inline constexpr TraceModuleId kNetAccessLine{80, "NetAccess Line"};
inline constexpr TraceModuleId kNetAccessPort{81, "NetAccess Port"};
inline constexpr TraceModuleId kNetAccessBoard{82, "NetAccess Board"};
inline constexpr TraceModuleId kNetAccessApi{83, "NetAccess API"};
inline constexpr TraceModuleId kNetTraceStuff{84, "NetTrace Stuff"};
inline constexpr TraceModuleId kHPhoneLineBase{85, "HphoneLineBase"};
// A new module must also be added to kAll below, or the uniqueness check never sees its number; 86
// is the highest, since 87 to 99 are reserved for test and benchmark programs.
inline constexpr TraceModuleId kLineManagerAvailability{86, "LineManager::Availability Logic"};

// Every module of the hub, for the uniqueness check below.
inline constexpr TraceModuleId kAll[] = {
    kAllErrorLog,
    kAdvertise,
    kAdvertiseSend,
    kApClientThread,
    kApCore,
    kAppDir,
    kAppDirProxy,
    kApplication,
    kAppThread,
    kApServer,
    kCallDirDeviceTest,
    kDirDevice,
    kDirDeviceAp2,
    kDirDeviceDd,
    kDirDeviceProxy,
    kGlobalObjDirectory,
    kHybrid,
    kInetSocket,
    kLineManager,
    kLineManagerGroup,
    kLineManagerProxy,
    kMessage,
    kMessagePump,
    kNetObj,
    kPhfMessageSend,
    kPhoneLine,
    kPhoneLineProxy,
    kProxyHelperAppDir,
    kProxyHelperBindDispatcher,
    kProxyHelperDirDevice,
    kProxyHelperLm,
    kProxyHelperPhoneLine,
    kProxyHelperRemCon,
    kProxyHelperStorageManager,
    kProxyHelperStudio,
    kRemoteUpdater,
    kScheduler,
    kSendConfigSvc,
    kService,
    kStorageManager,
    kStorageManagerProxy,
    kStorageManagerRegistry,
    kStudio,
    kStudioLine,
    kStudioProxy,
    kSvcClientMap,
    kSvcThread,
    kTrace,
    kInitializeTovra,
    kVarixMan,
    kQuorralRxStates,
    kHubHdlcMessageParser,
    kConnect64,
    kVarix,
    kQuorralCardHandler,
    kLc64,
    kMvipMgr,
    kRc64,
    kRemoteConMan,
    kRemoteConManProxy,
    kRoute64,
    kNetAccessLine,
    kNetAccessPort,
    kNetAccessBoard,
    kNetAccessApi,
    kNetTraceStuff,
    kHPhoneLineBase,
    kLineManagerAvailability,
};

// Whether every module has a number of its own below kTraceModuleCount.
constexpr bool NumbersAreUnique() {
    // Compares each pair once, since j starts after i; with the 68 entries of kAll that is 68 × 67
    // / 2 = 2278 comparisons, all at compile time.
    for (size_t i = 0; i < std::size(kAll); ++i) {
        // A number of 100 or more also fails here, so the static_assert fires with its message
        // about shared numbers.
        if (kAll[i].number >= kTraceModuleCount)
            return false;
        for (size_t j = i + 1; j < std::size(kAll); ++j) {
            // For example, giving kVarix the number 61 would match kQuorralRxStates when i reaches
            // it and j reaches kVarix.
            if (kAll[i].number == kAll[j].number)
                return false;
        }
    }
    return true;
}
// Checked in every translation unit that includes this header, so a clash stops the build; a
// TRACE_MODULE written with a raw number outside this table escapes the check.
static_assert(NumbersAreUnique(), "two trace modules share a number");

}  // namespace trace_modules
