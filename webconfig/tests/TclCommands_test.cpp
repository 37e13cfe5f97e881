// The page commands print, registry and setdatetime, run through a real interpreter on a
// temporary registry.
#include "webconfig/TclCommands.h"
#include "CapturedLog.h"

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "testing/FileText.h"
#include "testing/RegistryValues.h"
#include "testing/TempRoot.h"
#include "webconfig/PageOutput.h"
#include "webconfig/TclInterpreter.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace webconfig {
namespace {

using testing_support::StoredRegValue;

// Members are built in the order written and destroyed in reverse, so m_commands can take the
// addresses of m_page and m_log built before it, and m_interp, declared last, is destroyed first,
// before the context its commands were registered with.
class TclCommandsTest : public ::testing::Test {
protected:
    // The commands get a pointer to m_commands rather than a copy of it, so a test can still
    // change a setting such as debug after registration and the next call sees it.
    TclCommandsTest() { RegisterCommands(m_interp.Get(), &m_commands); }

    // Runs a script; the interpreter's result, or "ERROR: ..." when it raised an error.
    std::string Run(const std::string& script) {
        std::string error;
        if (m_interp.Evaluate(script, &error) != ScriptOutcome::kOk)
            return "ERROR: " + error;
        // A command that fails by returning 0 and writing to the page or registry_result still
        // comes back here as an ordinary result; only a Tcl error gives the ERROR: form.
        return Tcl_GetStringResult(m_interp.Get());
    }

    // Stores the bytes as given under the given type with no check that they fit it, which lets
    // the tests store a one-byte DWORD.
    void SetValue(const char* path, const char* name, std::uint32_t type, const std::string& bytes) {
        testing_support::SetRegRaw(path, name, type, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    // Returns the stored data byte for byte, including any terminating nulls, so strings can be
    // compared with their stored form.
    std::string Bytes(const char* path, const char* name) {
        const platform::RegValue value = StoredRegValue(path, name);
        return std::string(value.data.begin(), value.data.end());
    }

    testing_support::TempRoot m_root;
    webconfig_testing::CapturedLog m_log;
    StringPageOutput m_page;
    // debug starts false; RegistryTracesItsCallsInDebugMode turns it on.
    CommandContext m_commands{&m_page, &m_log, false, {}};
    TclInterpreter m_interp;
};

TEST_F(TclCommandsTest, RegistryReadsValuesAndKeys) {
    // Little-endian bytes of 0x8000002a: 2147483648 + 42 = 2147483690, so the read must treat the
    // DWORD as unsigned.
    const std::string dword("\x2a\x00\x00\x80", 4);
    SetValue("Software\\T", "Number", platform::REG_DWORD, dword);
    // The string is stored with its terminating null, eight bytes, and is expected back without
    // it.
    SetValue("Software\\T", "Text", platform::REG_SZ, std::string("hub one\0", 8));
    // Two strings, the first holding a space, then the closing null; read back as a Tcl list, the
    // first element needs braces.
    SetValue("Software\\T", "List", platform::REG_MULTI_SZ, std::string("a b\0c\0\0", 7));
    SetValue("Software\\T", "Blob", platform::REG_BINARY, "xy");
    // A DWORD only one byte long still reads as 7.
    SetValue("Software\\T", "Short", platform::REG_DWORD, "\x07");
    // Only subkeys are made here: T gets subkeys B and D, and B gets C, which only the recursive
    // read reports.
    SetValue("Software\\T\\B\\C", "x", platform::REG_SZ, "1");
    SetValue("Software\\T\\D", "x", platform::REG_SZ, "1");

    struct Case {
        std::string script;
        std::string result;
    };
    // "\\\\" in C++ is two backslashes in the script, which Tcl turns into one, so every path here
    // reaches the command as Software\T; the case-insensitive root name and the failure texts in
    // registry_result are each checked on their own.
    const Case cases[] = {
        {"registry read Software\\\\T Number v; set v", "2147483690"},
        {"registry read HKEY_LOCAL_MACHINE\\\\Software\\\\T Text v; set v", "hub one"},
        {"registry read hkey_local_machine\\\\software\\\\t text v; set v", "hub one"},
        {"registry read Software\\\\T List v; list [llength $v] [lindex $v 0]", "2 {a b}"},
        {"registry read Software\\\\T Short v; set v", "7"},
        {"list [registry read Software\\\\T Blob v] $v $registry_result",
         "0 {Unsupported data type (3)!} {Unsupported data type (3)!}"},
        {"list [registry read Software\\\\T Missing v] $registry_result", "0 {Unable to read value for 'Missing'!}"},
        {"list [registry read Software\\\\Nowhere x v] $registry_result",
         "0 {Unable to open registry path \"Software\\Nowhere\"!}"},
        {"list [registry read_values Software\\\\T a] [lsort [array names a]] $a(Number) $a(Blob) $registry_result",
         "1 {Blob List Number Short Text} 2147483690 {<Unsupported data type! (3)>} OK"},
        {"unset -nocomplain a; set a(kept) 1; registry read_values Software\\\\Nowhere a; array names a", "kept"},
        {"registry read_keys Software\\\\T k; lsort [array names k]", "B D"},
        {"registry read_keys_recursive Software\\\\T k; lsort [array names k]", "B {B\\C} D"},
        {"registry read_keys HKEY_CURRENT_USER\\\\Software\\\\T k", "0"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.script);
        EXPECT_EQ(test.result, Run(test.script));
    }
    // Reads write nothing into the page, even when they fail; their failures show only in the
    // result and registry_result.
    EXPECT_EQ("", m_page.Text());
}

TEST_F(TclCommandsTest, RegistryWritesAndDeletes) {
    // Inside braces Tcl substitutes no backslash, so one suffices; the word {hub two} is stored as
    // the bare text with its terminating null.
    EXPECT_EQ("1", Run("registry write_string {Software\\New Key} Name {{hub two}}"));
    EXPECT_EQ("OK", Run("set registry_result"));
    EXPECT_EQ(std::string("hub two\0", 8), Bytes("Software\\New Key", "Name"));

    // 0x1F90 is 8080, stored little-endian as 90 1f 00 00.
    EXPECT_EQ("1", Run("registry write_dword {Software\\New Key} Port 0x1F90"));
    EXPECT_EQ(platform::REG_DWORD, StoredRegValue("Software\\New Key", "Port").type);
    EXPECT_EQ((std::vector<std::uint8_t>{0x90, 0x1f, 0, 0}), StoredRegValue("Software\\New Key", "Port").data);
    EXPECT_EQ("1", Run("registry write_dword {Software\\New Key} Minus -1"));
    EXPECT_EQ((std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff}), StoredRegValue("Software\\New Key", "Minus").data);

    // A value that is not a number returns 0, writes an error line into the page and leaves the
    // stored value as it was.
    EXPECT_EQ("0", Run("registry write_dword {Software\\New Key} Port eighty"));
    EXPECT_EQ("[ERROR: registry write_dword: Unable to convert to number!]\n", m_page.Text());
    EXPECT_EQ((std::vector<std::uint8_t>{0x90, 0x1f, 0, 0}), StoredRegValue("Software\\New Key", "Port").data);

    // write_multi takes the name of a list variable, not the list itself; each element ends in a
    // null and the whole ends in one more.
    EXPECT_EQ("1", Run("set l [list a {b c}]; registry write_multi {Software\\New Key} Multi l"));
    const platform::RegValue multi = StoredRegValue("Software\\New Key", "Multi");
    EXPECT_EQ(platform::REG_MULTI_SZ, multi.type);
    EXPECT_EQ(std::string("a\0b c\0\0", 7), std::string(multi.data.begin(), multi.data.end()));
    EXPECT_EQ("1", Run("set e {}; registry write_multi {Software\\New Key} Empty e"));
    EXPECT_EQ(std::string("\0\0", 2), Bytes("Software\\New Key", "Empty"));
    EXPECT_EQ("0 {Unable to get list \"nothing\"!}",
              Run("list [registry write_multi {Software\\New Key} M nothing] $registry_result"));
    EXPECT_EQ("0 {Unable to get list elements!}",
              Run("set bad \"{a\"; list [registry write_multi {Software\\New Key} M bad] $registry_result"));

    // Once the value is deleted it reads back as REG_NONE, and deleting it again fails with its
    // own text.
    EXPECT_EQ("1", Run("registry delete_value {Software\\New Key} Name"));
    EXPECT_EQ(platform::REG_NONE, StoredRegValue("Software\\New Key", "Name").type);
    EXPECT_EQ("0 {Unable to delete value \"Name\"!}",
              Run("list [registry delete_value {Software\\New Key} Name] $registry_result"));

    // Sub has a subkey of its own, so delete_key must remove a key that is not empty; an empty
    // subkey name is refused.
    SetValue("Software\\New Key\\Sub\\Deeper", "x", platform::REG_SZ, "1");
    EXPECT_EQ("1", Run("registry delete_key {Software\\New Key} Sub"));
    EXPECT_EQ("0", Run("registry read_keys {Software\\New Key\\Sub} k"));
    EXPECT_EQ("0 {Unable to delete key \"\"!}", Run("list [registry delete_key Software {}] $registry_result"));
    EXPECT_EQ("1", Run("registry read_keys {Software\\New Key} k")) << "the key itself is left";
}

// Each bad usage returns 0 and writes one error line into the page, in the order of the calls.
TEST_F(TclCommandsTest, RegistryRefusesBadUsageInThePage) {
    EXPECT_EQ("0", Run("registry read_keys Software"));
    EXPECT_EQ("0", Run("registry read Software a"));
    EXPECT_EQ("0", Run("registry frobnicate Software a"));
    EXPECT_EQ(
        "[ERROR: registry: Invalid number of arguments!]\n"
        "[ERROR: registry: Invalid number of arguments!]\n"
        "[ERROR: registry: Unrecognized option 'frobnicate']\n",
        m_page.Text());
}

// The traced path is the one after Tcl substitution, with a single backslash.
TEST_F(TclCommandsTest, RegistryTracesItsCallsInDebugMode) {
    m_commands.debug = true;
    EXPECT_EQ("0", Run("registry read Software\\\\Nowhere Port v"));
    const std::string trace = m_log.Text();
    EXPECT_NE(std::string::npos, trace.find("registry_read(path=`Software\\Nowhere`,value=`Port`,var=`v`)")) << trace;
    EXPECT_NE(std::string::npos, trace.find("SetReturn(Unable to open registry path")) << trace;
}

TEST_F(TclCommandsTest, PrintWritesItsWordsIntoThePage) {
    EXPECT_EQ("1", Run("print <a> {b c} [expr 1+1]"));
    EXPECT_EQ("<a>b c2", m_page.Text());
}

// The fake clock stays at 12:00:00, so a date alone is logged with that time and the third time is
// still dated 2026-01-01.
TEST_F(TclCommandsTest, SetDateTimeAsksForCheckedTimesAndDates) {
    platform::FakeClock clock(1767268800);  // 2026-01-01 12:00:00 UTC
    platform::ScopedClock useClock(clock);
    platform::ScopedTimeZone zone("UTC");

    // The call returns 1 although several arguments are rejected; the variables hold the last time
    // and date it took, padded to two digits.
    EXPECT_EQ("1", Run("setdatetime 7:05 2/28/2026 7:5 25:00 12:00:60 2/30/2026 13/1/2026 1/2 x"));
    EXPECT_EQ("07 05 00 2026 02 28", Run("list $nHour $nMin $nSec $nYear $nMonth $nDay"));
    // Here a one-digit seconds field is taken as 09, unlike the one-digit minutes of 7:5 earlier.
    EXPECT_EQ("1", Run("setdatetime 23:59:9"));
    EXPECT_EQ("settime 2026-01-01 07:05:00\nsettime 2026-02-28 12:00:00\nsettime 2026-01-01 23:59:09\n",
              testing_support::ReadFileText(m_root.PrivilegedLog()));
    const std::string trace = m_log.Text();
    EXPECT_NE(std::string::npos,
              trace.find("SetTime(07:05:00)\nSetDate(02/28/2026)\nSetDate(02/30/2026)\nSetTime failed!\n"))
        << trace;
    EXPECT_EQ(std::string::npos, trace.find("SetTime(07:05:"
                                            "00)\nSetTime("))
        << "7:5 is ignored";
    EXPECT_EQ(std::string::npos, trace.find("SetTime(25")) << trace;
}

}  // namespace
}  // namespace webconfig
