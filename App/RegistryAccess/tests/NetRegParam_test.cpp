// A board port's parameters: defaults for missing keys, every value read,
// the signalling table, bad stored values, the directory list, and the status
// values written back.
#include "RegistryAccess/NetRegParam.h"

#include "ErrorLines.h"
#include "foundation/Trace.h"
#include "platform/Registry.h"
#include "testing/RegistryValues.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::SetRegNumber;
using testing_support::SetRegRaw;
using testing_support::SetRegText;
using testing_support::StoredRegText;
using testing_support::StoredRegValue;

// Port 1 of board 0; the CNetT1Input(0, 1) and CNetE1Input(0, 1) objects below read below this
// path.
const std::string kPort = std::string(kHubSettingsKey) + "\\BOARD0\\PORT1";

class NetRegParamTest : public ::testing::Test {
protected:
    // Decodes a DWORD from four little-endian bytes, so {2,0,0,0} gives 2. A size other than four
    // fails the check, but at most four bytes are still decoded.
    static std::uint32_t StoredNumber(const std::string& path, const char* name) {
        const platform::RegValue value = StoredRegValue(path, name);
        EXPECT_EQ(4u, value.data.size()) << name;
        std::uint32_t number = 0;
        for (std::size_t i = 0; i < value.data.size() && i < 4; ++i)
            number |= static_cast<std::uint32_t>(value.data[i]) << (8 * i);
        return number;
    }
    testing_support::TempRoot m_root;
};

TEST_F(NetRegParamTest, APortWithoutKeysIsAnRbsPortWithTheDefaults) {
    ErrorLines errors;
    ErrorLines information(trace_modules::kNetAccessBoard.number);
    // With nothing configured the port is an RBS circuit: CAS mode -1, both trunks 12, switch type
    // 8, variant 18.
    const CNetT1Input params(0, 1);
    EXPECT_EQ(kCircuitRbs, params.GetCircuitType());
    EXPECT_EQ(-1, params.GetCasMode());
    EXPECT_EQ(12u, params.GetIncomingTrunk());
    EXPECT_EQ(12u, params.GetOutgoingTrunk());
    EXPECT_EQ(0u, params.GetFraming());
    EXPECT_EQ(8u, params.GetSwitchType());
    EXPECT_EQ(18u, params.GetVariant());
    EXPECT_EQ(0u, params.GetDirectoryNumberCount());
    EXPECT_EQ(0u, params.GetNetworkSide());
    // Keys that nothing configured: the defaults apply, and that is information, not an error.
    const std::string hardware = "CNetRegParam::RegOpenKeyEx failed " + kPort + "\\HARDWARE\n";
    // Constructing the port also writes to BOARD0, as the InterfaceType check in the next test
    // shows; the missing board key is reported as information.
    const std::string boardWrite = "RegOpenKeyEx failed write, " + std::string(kHubSettingsKey) + "\\BOARD0\n";
    EXPECT_FALSE(errors.Has(hardware));
    EXPECT_FALSE(errors.Has(boardWrite));
    EXPECT_TRUE(information.Has(hardware));
    EXPECT_TRUE(information.Has(boardWrite));
    // A BOARD0 with no BoardEnable value reads as enabled.
    EXPECT_TRUE(CNetRegParam::readBoardEnable(0));
}

TEST_F(NetRegParamTest, EveryValueOfAPriPortIsRead) {
    SetRegNumber(kPort + "\\HARDWARE", "Framing", 3);
    SetRegNumber(kPort + "\\HARDWARE", "LineCode", 1);
    SetRegNumber(kPort + "\\HARDWARE", "LineLength", 4);
    SetRegNumber(kPort + "\\HARDWARE", "LineImpedance", 2);
    SetRegNumber(kPort + "\\CIRCUIT", "CircuitType", kCircuitPri);
    SetRegNumber(kPort + "\\CIRCUIT\\PRI", "ProtocolType", 7);
    SetRegNumber(kPort + "\\CIRCUIT\\PRI", "TotalDirNums", 2);
    SetRegText(kPort + "\\CIRCUIT\\PRI\\DirectoryNum", "Phone00", "201");
    // Thirty-one characters is the longest number kept; 32 ends the list in the directory test
    // below.
    SetRegText(kPort + "\\CIRCUIT\\PRI\\DirectoryNum", "Phone01", std::string(31, '9'));
    const std::string protocol = std::string(kHubSettingsKey) + "\\PriProtocolTypes\\ProtocolType07";
    // Because switch type 9 is ignored, GetSwitchType below keeps the default 8.
    SetRegNumber(protocol, "SwitchType", 9);    // 9 and above are ignored
    SetRegNumber(protocol, "VariantType", 17);  // below 18 is taken
    // BoardEnable 0 makes readBoardEnable false at the end.
    SetRegNumber(std::string(kHubSettingsKey) + "\\BOARD0", "BoardEnable", 0);

    const CNetE1Input params(0, 1);
    EXPECT_EQ(3u, params.GetFraming());
    EXPECT_EQ(1u, params.GetLineCode());
    EXPECT_EQ(4u, params.GetLineLength());
    EXPECT_EQ(2u, params.GetLineImpedance());
    EXPECT_EQ(kCircuitPri, params.GetCircuitType());
    EXPECT_EQ(7u, params.GetProtocolType());
    EXPECT_EQ(8u, params.GetSwitchType());
    EXPECT_EQ(17u, params.GetVariant());
    ASSERT_EQ(2u, params.GetDirectoryNumberCount());
    EXPECT_STREQ("201", params.GetDirectoryNumber(0));
    EXPECT_EQ(std::string(31, '9'), params.GetDirectoryNumber(1));
    // Past the count, the lookup gives nullptr rather than text.
    EXPECT_EQ(nullptr, params.GetDirectoryNumber(2));
    // The E1 input records interface type 1 in the board key.
    EXPECT_EQ(1u, StoredNumber(std::string(kHubSettingsKey) + "\\BOARD0", "InterfaceType"));
    EXPECT_FALSE(CNetRegParam::readBoardEnable(0));
}

TEST_F(NetRegParamTest, SignalingTypesSetTrunksAndCasMode) {
    struct Case {
        std::uint32_t signaling;
        std::uint32_t trunk;
        std::int32_t casMode;
    };
    // Each signalling type sets both trunks to the value in the table. Only type 2 sets CAS mode
    // 1, and type 8 as well as 1000, beyond the table, give trunk 0. Each case overwrites the
    // value and builds a fresh object.
    const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 2, 0}, {4, 10, 0},
                          {5, 8, 0}, {6, 9, 0}, {7, 7, 0}, {8, 0, 0}, {1000, 0, 0}};
    for (const Case& c : cases) {
        SetRegNumber(kPort + "\\CIRCUIT\\RBS", "SignalingType", c.signaling);
        const CNetT1Input params(0, 1);
        EXPECT_EQ(c.trunk, params.GetIncomingTrunk()) << c.signaling;
        EXPECT_EQ(c.trunk, params.GetOutgoingTrunk()) << c.signaling;
        EXPECT_EQ(c.casMode, params.GetCasMode()) << c.signaling;
    }
}

TEST_F(NetRegParamTest, BadStoredValuesGiveTheDefaultsWithTheirTrace) {
    // The wrong type and the short and long DWORD data make each read fail and keep its default of
    // 0.
    SetRegText(kPort + "\\HARDWARE", "Framing", "3");                                     // wrong type
    SetRegRaw(kPort + "\\HARDWARE", "LineCode", platform::REG_DWORD, {1, 0});             // short data
    SetRegRaw(kPort + "\\HARDWARE", "LineLength", platform::REG_DWORD, {1, 0, 0, 0, 0});  // long data
    SetRegRaw(kPort + "\\CIRCUIT", "CircuitType", platform::REG_BINARY, {1, 0, 0, 0});
    // Stored as text, the signalling type fails to read, so CAS mode stays -1 instead of the 1 a
    // DWORD 2 gives.
    SetRegText(kPort + "\\CIRCUIT\\RBS", "SignalingType", "2");
    ErrorLines errors;
    const CNetT1Input params(0, 1);
    EXPECT_EQ(0u, params.GetFraming());
    EXPECT_EQ(0u, params.GetLineCode());
    EXPECT_EQ(0u, params.GetLineLength());
    EXPECT_EQ(kCircuitRbs, params.GetCircuitType());
    EXPECT_EQ(-1, params.GetCasMode());
    EXPECT_TRUE(errors.Has("CNetRegParam::RegQueryValueEx failed Framing " + kPort + "\\HARDWARE\n"));
    EXPECT_TRUE(errors.Has("CNetRegParam::RegQueryValueEx failed LineCode\n"));
    EXPECT_TRUE(errors.Has("CNetRegParam::RegQueryValueEx failed LineLength\n"));
    // LineImpedance is never set, but because HARDWARE exists its missing value is traced as an
    // error, unlike the absent key in the first test.
    EXPECT_TRUE(errors.Has("CNetRegParam::RegQueryValueEx failed Term Type impedence\n"));
    EXPECT_TRUE(errors.Has("RegQueryValueEx failed CircuitType_VNAME\n"));
    EXPECT_TRUE(errors.Has("RegQueryValueEx failed SignalingType\n"));
}

TEST_F(NetRegParamTest, TheDirectoryListEndsAtTheFirstUnreadableNumber) {
    struct Case {
        const char* name;
        std::uint32_t total;
        std::vector<std::pair<const char*, std::string>> numbers;
        std::uint32_t count;
    };
    // The total is only an upper bound. A missing Phone01 stops the count at 1, a 32-character
    // number stops it too, 0xFFFFFFFF is capped at 100 so the two present numbers count, and a
    // total of 0 reads nothing.
    const Case cases[] = {
        {"gap at 01", 3, {{"Phone00", "1"}, {"Phone02", "3"}}, 1},
        {"number too long", 2, {{"Phone00", "1"}, {"Phone01", std::string(32, '2')}}, 1},
        {"total above 100 is bounded", 0xFFFFFFFF, {{"Phone00", "1"}, {"Phone01", "2"}}, 2},
        {"total 0", 0, {{"Phone00", "1"}}, 0},
    };
    for (const Case& c : cases) {
        platform::HKEY root = platform::HKEY_LOCAL_MACHINE;
        // Removes the whole CIRCUIT tree so one case's numbers cannot leak into the next; the
        // result is ignored because the first case has nothing to delete.
        static_cast<void>(platform::DeleteRegTree(root, (kPort + "\\CIRCUIT").c_str()));
        SetRegNumber(kPort + "\\CIRCUIT\\RBS", "TotalDirNums", c.total);
        for (const auto& [name, text] : c.numbers)
            SetRegText(kPort + "\\CIRCUIT\\RBS\\DirectoryNum", name, text);
        const CNetT1Input params(0, 1);
        EXPECT_EQ(c.count, params.GetDirectoryNumberCount()) << c.name;
    }
}

TEST_F(NetRegParamTest, StatusValuesAreWrittenToExistingKeysOnly) {
    const std::string board = std::string(kHubSettingsKey) + "\\BOARD0";
    // The keys are created first, because the status writes only go to keys that already exist.
    SetRegNumber(board, "TotalPorts", 0);
    SetRegNumber(kPort, "LinkStatus", 0);
    SetRegNumber(kPort + "\\CIRCUIT\\PRI", "DChannelStatus", 9);

    CNetRegParam::writeBrdRevision(0, "Board Is Disabled");
    CNetRegParam::writeTotalPorts(0, 2);
    CNetRegParam::writePortStatus(0, 1, "PRI Link 1 is Up ");
    // The full 32-bit range is stored unchanged.
    CNetRegParam::writeLinkStatus(0, 1, 0xFFFFFFFF);
    CNetRegParam::writeDChannelStatus(0, 1, 2);
    EXPECT_EQ("Board Is Disabled", StoredRegText(board, "BrdRevision"));
    EXPECT_EQ(2u, StoredNumber(board, "TotalPorts"));
    EXPECT_EQ("PRI Link 1 is Up ", StoredRegText(kPort, "PortStatus"));
    EXPECT_EQ(0xFFFFFFFFu, StoredNumber(kPort, "LinkStatus"));
    EXPECT_EQ(2u, StoredNumber(kPort + "\\CIRCUIT\\PRI", "DChannelStatus"));

    ErrorLines errors;
    ErrorLines information(trace_modules::kNetAccessBoard.number);
    CNetRegParam::writePortStatus(1, 0, "Port doesn't exist.");
    const std::string missing = std::string(kHubSettingsKey) + "\\BOARD1\\PORT0";
    // Said once, as information: a status for a port that nothing configured.
    const std::string said = "RegOpenKeyEx failed write, " + missing + "\n";
    // The second write to the same missing port traces nothing more, and neither write creates the
    // key.
    CNetRegParam::writePortStatus(1, 0, "Port doesn't exist.");
    EXPECT_FALSE(errors.Has(said));
    const std::vector<std::string> lines = information.Take();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), said));
    platform::HKEY key = 0;
    EXPECT_EQ(platform::kRegNotFound,
              platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, missing.c_str(), platform::KEY_READ, &key));
}

}  // namespace
