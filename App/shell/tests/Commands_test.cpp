// The hub's console commands: their texts, their errors and what they change.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RegistryAccess/RegKey.h"
#include "TelnetServer/VOPTelnetServer.h"
#include "calls/LineManager.h"
#include "foundation/Trace.h"
#include "objects/directory/NetObj.h"
#include "objects/interfaces/PhoneLineProxyCounters.h"
#include "objects/rudp/RudpPortStats.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "shell/CommandRepeatThread.h"
#include "shell/HubVersion.h"
#include "shell/tests/ShellTestContext.h"
#include "testing/TempRoot.h"

namespace {

// A command line and the exact text the shell should print for it.
struct CommandCase {
    const char* line;
    std::string output;
};

// The cases run in order on one shell, so each one sees the state left by the ones before it.
void ExpectOutputs(ShellTestContext& shell, const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases)
        EXPECT_EQ(shell.Run(c.line), c.output) << c.line;
}

// With two arguments `repeat` adds an entry, with none it lists the entries, and with one it
// removes an entry by id; four arguments print the usage. A period that is zero or not a number is
// refused, and arguments past the command are ignored. Ids count from 0 and a removed id is not
// reused.
TEST(RepeatCommand, AddsListsAndRemovesTheRunnersOwnEntries) {
    ShellTestContext shell;
    const std::string usage =
        "Usage(1): Repeat a set of commands every N seconds\n  > repeat Nsec \"command1;command2;...\"\n\n"
        "Usage(2): List current repeating commands\n  > repeat\n\n"
        "Usage(3): Stop repeating a command set by id\n  > repeat id\n";
    ExpectOutputs(shell, {
                             {"repeat 1 2 3 4", usage},
                             {"repeat 0 \"print x\"", "Number of seconds must be greater than zero!\n"},
                             {"repeat x \"print x\"", "Number of seconds must be greater than zero!\n"},
                             {"repeat 5 \"print x; time\"", "Repeating command added OK\n"},
                             {"repeat 10 time ignored", "Repeating command added OK\n"},
                             {"repeat", "id=0, every 5 sec: \"print x; time\"\nid=1, every 10 sec: \"time\"\n"},
                             {"repeat 0", "Command 0 was removed!\n"},
                             {"repeat 0", "No repeating command 0 was found!\n"},
                             {"repeat 99", "No repeating command 99 was found!\n"},
                             {"repeat", "id=1, every 10 sec: \"time\"\n"},
                         });
    // Entry 1 and 31 more fill the table's 32 places, so the next add fails.
    for (int i = 1; i < 32; ++i)
        ASSERT_EQ(shell.Run("repeat 1 x"), "Repeating command added OK\n");
    EXPECT_EQ(shell.Run("repeat 1 x"), "Error: Unable to add repeating command.\n");
}

// The log commands switch the modules of the shell's own output. `log` toggles each id given,
// while `logenable` and `logdisable` set it and say when it already was so. Several ids are
// handled in turn; a quoted "47" is not a number, and ids that are not numbers or not registered
// are skipped with a message. `logenable` with no ids prints nothing.
TEST(LogCommands, SwitchTheModulesOfTheirOwnOutput) {
    ShellTestContext shell;
    ExpectOutputs(shell, {
                             {"log 47", "Log 47 (Trace) was enabled!\n"},
                             {"log 47", "Log 47 (Trace) was disabled!\n"},
                             {"logenable 47 0", "Log 47 (Trace) was enabled!\nLog 0 (All error log) was enabled!\n"},
                             {"logenable 47", "Log 47 (Trace) is already enabled!\n"},
                             {"logdisable 47", "Log 47 (Trace) was disabled!\n"},
                             {"logdisable 47", "Log 47 (Trace) is already disabled!\n"},
                             {"log abc 98 1000 \"47\"",
                              "Numeric log id expected instead of 'abc'! Ignored.\nLog 98 not found! Ignored.\n"
                              "Log 1000 not found! Ignored.\nNumeric log id expected instead of '47'! Ignored.\n"},
                             {"logenable", ""},
                         });
    EXPECT_TRUE(shell.output.IsModuleEnabled(0));
    EXPECT_FALSE(shell.output.IsModuleEnabled(47));
    // Without arguments `log` lists the modules. At this point only module 0 is on, and it is the
    // line the expected text marks with an asterisk.
    const std::string listing = shell.Run("log");
    EXPECT_NE(listing.find("  * 00 - All error log\n"), std::string::npos);
    EXPECT_NE(listing.find("    47 - Trace\n"), std::string::npos);
    // Every registered module is listed once, in the order of the module list, though several
    // source files declare one module.
    std::string expected;
    std::set<uint32_t> listed;
    for (const CTraceModule* module = TraceGetFirstModule(); module != nullptr; module = TraceGetNextModule(module)) {
        // Several modules may share a number, so the set keeps only the first module with each
        // number, as the listing does.
        if (!listed.insert(module->Number()).second)
            continue;
        char line[128];
        // The module number is printed with at least two digits, zero-padded.
        std::snprintf(line, sizeof line, "%s%2.2u - %s\n", module->Number() == 0 ? "  * " : "    ",
                      static_cast<unsigned>(module->Number()), module->Name());
        expected += line;
    }
    EXPECT_EQ(listing, expected);
}

// The TempRoot lets the D:\Logs path land in a temporary folder. `maxlogsize` takes exactly one
// numeric argument, and the limit applies to the log of the runner's single instance.
TEST(LogCommands, MaxLogSizeLimitsTheRunnersDailyLogFile) {
    testing_support::TempRoot root;
    ShellTestContext shell;
    ExpectOutputs(shell, {
                             {"maxlogsize", "Usage: maxlogsize size_in_bytes\n"},
                             {"maxlogsize abc", "Usage: maxlogsize size_in_bytes\n"},
                             {"maxlogsize 1 2", "Usage: maxlogsize size_in_bytes\n"},
                             {"maxlogsize 100", "Maximum log file size set to 100 bytes.\n"},
                             {"loadfconfig", "File logging options will be reloaded from config file.\n"},
                         });
    CLogFileSink& log = CCommandRepeatThread::Instance(HubInterpreter()).Log();
    ASSERT_TRUE(log.Open("D:\\Logs"));
    (void)log.Puts(std::string(150, 'x').c_str());
    // After the size is set to 0, "after" is written despite the warning, so zero lifts the limit.
    EXPECT_EQ(shell.Run("maxlogsize 0"), "Maximum log file size set to 0 bytes.\n");
    (void)log.Puts("after\n");
    const std::string path = log.File().Path();
    log.Close();
    // MapWindowsPath turns the Windows-style path into the file under the temporary root.
    std::ifstream file(platform::MapWindowsPath(path));
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(),
              "INFO: Open log file\n\nWARNING: File size limit of 100 bytes reached! Logging stopped "
              "until next day.\n\nafter\n");
}

// SetLogin needs two non-empty words, and the old word must match the stored one exactly, case
// included. A change updates both the registry value and the running server.
TEST(SetLoginCommand, ChangesTheWordInTheRegistryAndTheRunningServer) {
    testing_support::TempRoot root;
    ShellTestContext shell;
    CVOPTelnetServer* server = CVOPTelnetServer::Create(HubInterpreter(), 1);
    ASSERT_NE(server, nullptr);
    server->SetLogin("tarvel");
    ExpectOutputs(shell, {
                             {"SetLogin tarvel", "Use: SetLogin old new\n"},
                             {"SetLogin tarvel \"\"", "Use: SetLogin old new\n"},
                             {"SetLogin Tarvel other", "ERROR: Old login provided does not match existing value!\n"},
                             {"SetLogin tarvel other", "Login changed to 'other'\n"},
                             {"SetLogin tarvel again", "ERROR: Old login provided does not match existing value!\n"},
                         });
    EXPECT_TRUE(server->CheckLogin("other"));
    EXPECT_FALSE(server->CheckLogin("tarvel"));
    CRegKey key;
    ASSERT_TRUE(key.Open("SOFTWARE\\Orvik Systems\\Tovra", true, false));
    EXPECT_STREQ(key.GetString("Telnet", "Login", ""), "other");
    // The registry, not the server's word, is what the old word must match.
    server->SetLogin("elsewhere");
    // The server now holds a different word but the registry still holds "other", and the change
    // goes through.
    EXPECT_EQ(shell.Run("SetLogin other third"), "Login changed to 'third'\n");
    CVOPTelnetServer::Destroy();
}

// A minimal CNetObj of type OT_STUDIO, so that ref_dump prints the network fields of an object.
class TestNetObject final : public CNetObj {
public:
    TestNetObject() : CNetObj(OT_STUDIO) {}
    const char* GetClassName() const override { return "TestNetObject"; }
    void Dispatch(CMessage&) override {}
};

// A plain CRefCount, which ref_dump marks as not a CNetObj.
class TestPlainObject final : public CRefCount {
public:
    const char* GetClassName() const override { return "TestPlainObject"; }
};

// ref_dump lists the live objects newest first, so the plain object, made second, comes before the
// net object. Each line shows the address in at least eight hex digits and the reference count in
// brackets, followed by the class name and either the host, type, id and previous id, or the "Not
// a CNetObj" note.
TEST(ObjectCommands, RefDumpListsTheLiveObjectsNewestFirst) {
    ShellTestContext shell;
    auto* net = new TestNetObject;
    auto* plain = new TestPlainObject;
    const std::string dump = shell.Run("ref_dump");
    const std::string header =
        "CRefCount Object Dump\n--------------------------------------\n"
        "Addr: Name (host,type,id,prev_id)\n--------------------------------------\n";
    ASSERT_EQ(dump.rfind(header, 0), 0u);
    char netLine[128];
    char plainLine[128];
    std::snprintf(netLine, sizeof netLine, "0x%8.8llX[1]: TestNetObject (0,OT_STUDIO,-1,-1)\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(net)));
    std::snprintf(plainLine, sizeof plainLine, "0x%8.8llX[1]: TestPlainObject (Not a CNetObj)\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(plain)));
    const size_t netAt = dump.find(netLine);
    const size_t plainAt = dump.find(plainLine);
    ASSERT_NE(netAt, std::string::npos) << dump;
    ASSERT_NE(plainAt, std::string::npos) << dump;
    EXPECT_LT(plainAt, netAt);
    // Releases the reference each object was created with.
    plain->Release();
    net->Release();
}

// The proxy counters are global and other tests may have moved them, so the expected values are
// taken relative to the readings made first.
TEST(ObjectCommands, ProxyCountShowsThePhoneLineProxyCounters) {
    ShellTestContext shell;
    const uint32_t created = GetPhoneLineProxiesCreated();
    const uint32_t released = GetPhoneLineProxiesReleased();
    CountPhoneLineProxyCreated();
    CountPhoneLineProxyCreated();
    CountPhoneLineProxyReleased();
    EXPECT_EQ(shell.Run("proxycount"), "CPhoneLineProxy objects created:" + std::to_string(created + 2) +
                                           "\nCPhoneLineProxy objects deleted:" + std::to_string(released + 1) + "\n");
}

// With numeric arguments `RUDPStats` shows only the ports at those indexes: 1 is Cli0, the second
// port made, "x" is skipped with a note, and 5 matches no port. The TempBusy counters follow in
// either form.
TEST(RudpCommands, ShowAndResetThePortStatisticsAndTheTempBusyCounters) {
    ShellTestContext shell;
    TempBusyCounters& tempBusy = CLineManager::GetTempBusyCounters();
    tempBusy.activates = 3;
    tempBusy.rejects = 2;
    tempBusy.deactivates = 1;
    CRudpPortStats first("Svc7002.2");
    CRudpPortStats second("Cli0");
    second.Count(RudpCounter::MessageExchange);
    second.Count(RudpCounter::ReadWaitTimeout);
    // A count given with an address and a port also records the error host: WriteError sets To and
    // NackReceived sets From, both printed in hex without leading zeros.
    second.Count(RudpCounter::WriteError, 0x0A000001, 7003);
    second.Count(RudpCounter::NackReceived, 0x0A000002, 7004);
    second.Count(RudpCounter::DuplicateReceived);
    second.Count(RudpCounter::SendOk);
    // Each transmission counts toward PktSent and toward a retry bucket; retry 7 lies past the six
    // buckets and lands in the last one, giving [ 1 0 0 0 0 1 ].
    second.CountTransmission(0);
    second.CountTransmission(7);
    const std::string tempBusy3 =
        "Line Manager TempBusy counters:\nActivates=         3, Rejects=         2, "
        "Deactivates=         1 \n";
    const std::string block =
        "----- R/UDP Port: 'Cli0' (1 of 2) -----\n"
        "Error Counters:\n"
        " MsgExch=         1 GetTID =         0 L2Send =         0 L2SdRes=         0\n"
        " L2WtRes=         0 ACKErr =         0 ACKSize=         0 BadAddr=         0\n"
        " BadTID =         0 BadVer =         0 NotACK =         0 2Small =         0\n"
        " SendACK=         0 SendErr=         0 ReadErr=         0 WrErr  =         1\n"
        " Wt4ACK =         0 WtMsgTm=         0 Wt4Read=         0 WtRdTm =         1\n"
        "Error Host: To=0xA000001:7003, From=0xA000002:7004\n"
        "Receive Counters:\n"
        " L2Res  =         0 ACK    =         0 NACK   =         1 RcvMsg =         0\n"
        " RcvDup =         1\n"
        "Send Counters:\n"
        " L2Res  =         0 ACK    =         0 SendOK =         1 PktSent=         2\n"
        " Send Counters by Retry=[ 1 0 0 0 0 1 ]\n\n";
    EXPECT_EQ(shell.Run("RUDPStats 1 x 5"),
              "R/UDP Statistics\n" + block + "skipping non-numeric argument...\n" + tempBusy3);
    // Without arguments every port is shown in the order of creation, starting at index 0.
    const std::string all = shell.Run("rudpstats");
    EXPECT_EQ(all.find("R/UDP Statistics\n----- R/UDP Port: 'Svc7002.2' (0 of 2) -----\n"), 0u);
    EXPECT_NE(all.find(block + tempBusy3), std::string::npos);

    // The reset zeroes the counters, the recorded error host and the TempBusy counters.
    EXPECT_EQ(shell.Run("RUDPStatsReset"),
              "Resetting R/UDP Statistics counters\nResetting TempBusy Statistics counters\nDone!\n");
    EXPECT_EQ(second.Snapshot()[RudpCounter::MessageExchange], 0u);
    EXPECT_EQ(second.Snapshot().m_to.m_nAddress, 0u);
    EXPECT_EQ(tempBusy.activates.load(), 0u);
    EXPECT_EQ(tempBusy.rejects.load(), 0u);
    EXPECT_EQ(tempBusy.deactivates.load(), 0u);
    EXPECT_NE(shell.Run("RUDPStats 0").find("Activates=         0, Rejects=         0, Deactivates=         0 \n"),
              std::string::npos);
}

// UTC and the fake clock at its default time fix the `time` line. The version text is global, so
// it is restored at the end.
TEST(GeneralCommands, AnswerWithTheirTexts) {
    platform::ScopedTimeZone zone("UTC");
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    ShellTestContext shell;
    SetHubVersionText("7.1 test");
    ExpectOutputs(shell, {
                             {"time", "Time: Thu Jan  1 00:00:00 2026\n"},
                             {"version", "TovraHub - 7.1 test\n"},
                             {"print", "\n"},
                             {"debug_only crash", "Forcing an application crash!\n"},
                             {"debug_only freeze", "Forcing an application freeze!\n"},
                             {"debug_only",
                              "Use \"debug_only assert\" to generate an application assert\n"
                              "Use \"debug_only crash\" to generate an application crash\n"
                              "Use \"debug_only freeze\" to generate an application freeze.\n"
                              "NOTE: This will crash the hub application!!! DO NOT USE!\n"},
                             {"debug_only assert x",
                              "Use \"debug_only assert\" to generate an application assert\n"
                              "Use \"debug_only crash\" to generate an application crash\n"
                              "Use \"debug_only freeze\" to generate an application freeze.\n"
                              "NOTE: This will crash the hub application!!! DO NOT USE!\n"},
                         });
    // `bye` prints its farewell and is the command whose result is false.
    EXPECT_EQ(shell.Run("bye"), "Goodbye!\n");
    EXPECT_FALSE(shell.lastResult);
    SetHubVersionText(TOVRA_VERSION_TEXT);
}

// The sink has no module switched on, yet the assertion line still reaches it.
TEST(GeneralCommands, DebugOnlyAssertWritesTheAssertionLineToEverySink) {
    ShellTestContext shell;
    TextOutput sink;  // no module switched on: assertion lines reach it anyway
    sink.Register();
    EXPECT_EQ(shell.Run("debug_only assert"), "Forcing an application assert!\n");
    sink.Unregister();
    EXPECT_NE(sink.text.find("Assert failed!\n"), std::string::npos);
}

// The byte and block figures vary from run to run, so a regex checks only the layout; the CRT and
// Ignore lines must read zero, and the object count must equal GetObjectCount.
TEST(GeneralCommands, MallocInfoShowsTheHeapAndTheLiveObjects) {
    ShellTestContext shell;
    const std::string info = shell.Run("MallocInfo");
    const std::regex layout(
        "Memory Usage:\n"
        "Free  : \\d+ bytes in \\d+ blocks\n"
        "Normal: \\d+ bytes in \\d+ blocks\n"
        "CRT   : 0 bytes in 0 blocks\n"
        "Ignore: 0 bytes in 0 blocks\n"
        "Client: \\d+ bytes in \\d+ blocks\n"
        "Total : \\d+ bytes in \\d+ blocks\n"
        "Allocated=\\d+, max=\\d+\n"
        "\nRefCount objects=" +
        std::to_string(CRefCount::GetObjectCount()) + "\n");
    EXPECT_TRUE(std::regex_match(info, layout)) << info;
}

}  // namespace
