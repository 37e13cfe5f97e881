// CNetRegCommon: the hub's global settings under HKEY_LOCAL_MACHINE
// "SOFTWARE\Orvik Systems\Tovra".
#include "RegistryAccess/NetRegCommon.h"

#include "RegistryAccess/RegKeyHandle.h"
#include "foundation/Trace.h"
#include "platform/PasswordHash.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The hub settings that the boards read share the boards' module for their information lines.
TRACE_MODULE_OF(trace_modules::kNetAccessBoard);

// Both flags hold these values until readHostId has read the settings, which the constructor does.
std::atomic<bool> g_bLocalBusy{true};
std::atomic<bool> g_bSendISDNRestart{false};

namespace {

constexpr char kPasswordValue[] = "password";
constexpr char kLoginNameValue[] = "loginname";
constexpr char kSysRevisionValue[] = "SysRevision";
constexpr char kMaxDirNumValue[] = "MaxDirNum";
constexpr char kTotalBoardsValue[] = "TotalBoards";

// A stored password is read whole up to this size; anything longer is not a password.
constexpr std::uint32_t kMaxStoredPasswordSize = 256;

// Opens the settings key (never creating it).
bool OpenSettings(CRegKeyHandle* key, std::uint32_t access) {
    const CRegKeyHandle root(platform::HKEY_LOCAL_MACHINE);
    return key->Open(root, kHubSettingsKey, access) == platform::kRegSuccess;
}

bool ReadDword(CRegKeyHandle& key, const char* name, std::uint32_t* value) {
    return key.QueryDword(name, value) == platform::kRegSuccess;
}

// The text of a stored password: the data up to its first NUL. False when the
// value cannot be read, or is clear text too long for a console password.
bool ReadStoredPassword(CRegKeyHandle& key, std::string* text) {
    // QueryValue replaces size with the byte count it read. strnlen is capped at that count, so a
    // value without a NUL is never read past its end.
    std::vector<std::uint8_t> data(kMaxStoredPasswordSize);
    std::uint32_t size = kMaxStoredPasswordSize;
    if (key.QueryValue(kPasswordValue, data.data(), &size, nullptr) != platform::kRegSuccess)
        return false;
    const char* bytes = reinterpret_cast<const char*>(data.data());
    text->assign(bytes, strnlen(bytes, size));
    // A hash is accepted at any length up to 256 bytes, but clear text only when it is shorter
    // than kTelnetTextSize.
    return platform::IsPasswordHash(*text) || text->size() < kTelnetTextSize;
}

}  // namespace

// The host id and port values are discarded here. readHostId is called for its side effect of
// setting g_bLocalBusy and g_bSendISDNRestart.
CNetRegCommon::CNetRegCommon() {
    readLawMode();
    readHostId(1);
    readAdvertisePort(8100);
}

std::uint32_t CNetRegCommon::readLawMode() {
    // Reset first, so that a missing key or value leaves law mode 0.
    m_lawMode = 0;
    CRegKeyHandle key;
    if (!OpenSettings(&key, platform::KEY_READ)) {
        TRACE_ERROR("readLawMode::RegOpenKeyEx failed %s\n", kHubSettingsKey);
        return m_lawMode;
    }
    if (!ReadDword(key, "LawMode", &m_lawMode)) {
        m_lawMode = 0;
        TRACE_INFO_ONCE("readLawMode::RegQueryValueEx failed,  LawMode\n");
    }
    std::uint32_t scanOrder = 0;
    // The scan order changes only when the value exists, and otherwise keeps whatever it held
    // before.
    if (ReadDword(key, "OutgoingScanOrder", &scanOrder))
        m_outgoingScanOrder = scanOrder;
    return m_lawMode;
}

std::uint32_t CNetRegCommon::readHostId(std::uint32_t def) {
    CRegKeyHandle key;
    if (!OpenSettings(&key, platform::KEY_READ)) {
        TRACE_ERROR("readHostId::RegOpenKeyEx failed %s\n", kHubSettingsKey);
        return def;
    }
    std::uint32_t flag = 0;
    // A missing LocalBusy counts as busy. Only a stored 0 clears the flag, for example absent
    // gives true and stored 0 gives false.
    g_bLocalBusy = !ReadDword(key, "LocalBusy", &flag) || flag != 0;
    // SendISDNRestart is off unless present and nonzero. The && skips the test when the read
    // fails.
    g_bSendISDNRestart = ReadDword(key, "SendISDNRestart", &flag) && flag != 0;
    std::uint32_t hostId = 0;
    if (!ReadDword(key, "HostID", &hostId)) {
        TRACE_INFO_ONCE("readHostId::RegQueryValueEx failed,  HostID_VNAME\n");
        return def;
    }
    return hostId;
}

std::uint32_t CNetRegCommon::readAdvertisePort(std::uint32_t def) {
    CRegKeyHandle key;
    if (!OpenSettings(&key, platform::KEY_READ)) {
        TRACE_ERROR("readAdvertisePort::RegOpenKeyEx failed %s\n", kHubSettingsKey);
        return def;
    }
    std::uint32_t port = 0;
    if (!ReadDword(key, "AdvPort", &port)) {
        TRACE_INFO_ONCE("readAdvertisePort::RegQueryValueEx failed,  AdvPort_VNAME\n");
        return def;
    }
    return port;
}

std::uint32_t CNetRegCommon::readSimulateNetwork() {
    CRegKeyHandle key;
    if (!OpenSettings(&key, platform::KEY_READ)) {
        TRACE_ERROR("RegOpenKeyEx failed %s\n", kHubSettingsKey);
        return 0;
    }
    std::uint32_t simulate = 0;
    if (!ReadDword(key, "SimulateNetwork", &simulate)) {
        TRACE_INFO_ONCE("RegQueryValueEx failed,SimulateNetwork_VNAME\n");
        return 0;
    }
    return simulate;
}

std::uint32_t CNetRegCommon::readTimeOutOnSeized() {
    // The default is used only when the key or value is missing. A stored 0 is returned as 0, and
    // the seize time-out test then expects the line to wait 15 s.
    constexpr std::uint32_t kDefault = 10;
    CRegKeyHandle key;
    if (!OpenSettings(&key, platform::KEY_READ)) {
        TRACE_ERROR("RegOpenKeyEx failed %s\n", kHubSettingsKey);
        return kDefault;
    }
    std::uint32_t seconds = 0;
    if (!ReadDword(key, "TimeOutOnSeized", &seconds)) {
        TRACE_INFO_ONCE("RegQueryValueEx failed,  TimeOutOnSeized_VNAME\n");
        return kDefault;
    }
    return seconds;
}

std::uint32_t CNetRegCommon::readTimeOutOnDial() {
    // As with the seize time-out, a stored 0 is returned unchanged. The line test shows it still
    // times out after 5 s.
    constexpr std::uint32_t kDefault = 5;
    CRegKeyHandle key;
    if (!OpenSettings(&key, platform::KEY_READ)) {
        TRACE_ERROR("readTimeOutOnDial::RegOpenKeyEx failed %s\n", kHubSettingsKey);
        return kDefault;
    }
    std::uint32_t seconds = 0;
    if (!ReadDword(key, "TimeOutDialOut", &seconds)) {
        TRACE_INFO_ONCE("readTimeOutOnDial::RegQueryValueEx failed,  TimeOutOnDial_VNAME\n");
        return kDefault;
    }
    return seconds;
}

bool CNetRegCommon::readBlockCallerID() {
    CRegKeyHandle key;
    std::uint32_t block = 0;
    if (!OpenSettings(&key, platform::KEY_READ) || !ReadDword(key, "BlockCallerID", &block))
        return false;
    // Only the low byte counts: a stored 0x100 gives false, and 0x01 gives true.
    return (block & 0xFF) != 0;
}

void CNetRegCommon::writeBoardRev(const char* version, std::uint32_t maxDirNum) {
    CRegKeyHandle key;
    // The key is opened for writing but never created, so with no settings key both writes are
    // skipped.
    if (!OpenSettings(&key, platform::KEY_WRITE)) {
        TRACE_ERROR("writeBoardRev::RegOpenKeyEx failed write %s\n", kHubSettingsKey);
        return;
    }
    if (key.SetString(kSysRevisionValue, version) != platform::kRegSuccess)
        TRACE_ERROR("writeBoardRev::RegSetValueEx failed 1 write %s\n", kSysRevisionValue);
    // This write is attempted even when the revision string failed, and each failure is traced
    // separately.
    if (key.SetDword(kMaxDirNumValue, maxDirNum) != platform::kRegSuccess)
        TRACE_ERROR("writeBoardRev::RegSetValueEx failed on writing %s\n", kMaxDirNumValue);
}

void CNetRegCommon::writeMaxBoards(std::uint32_t boards) {
    CRegKeyHandle key;
    if (!OpenSettings(&key, platform::KEY_WRITE)) {
        TRACE_ERROR("writeMaxBoards::RegOpenKeyEx failed write %s\n", kHubSettingsKey);
        return;
    }
    if (key.SetDword(kTotalBoardsValue, boards) != platform::kRegSuccess)
        TRACE_ERROR("writeMaxBoards::RegSetValueEx failed 1 %s\n", kTotalBoardsValue);
}

bool CNetRegCommon::SetTelnetPass(const char* text) {
    // Hashing happens before the key is opened. A null text, a text of kTelnetTextSize characters
    // or more, or a failed hash returns false without touching the stored value.
    const std::optional<std::string> hash = text != nullptr && std::strlen(text) < kTelnetTextSize
                                                ? platform::HashPassword(text)
                                                : std::nullopt;
    if (!hash) {
        TRACE_ERROR("SetTelnetPass:RegSetValueEx failed 1 write %s\n", kPasswordValue);
        return false;
    }
    // Only the hash is written, never the clear text.
    CRegKeyHandle key;
    if (!OpenSettings(&key, platform::KEY_WRITE)) {
        TRACE_ERROR("SetTelnetPass:RegOpenKeyEx failed %s\n", kHubSettingsKey);
        return false;
    }
    if (key.SetString(kPasswordValue, hash->c_str()) != platform::kRegSuccess) {
        TRACE_ERROR("SetTelnetPass:RegSetValueEx failed 1 write %s\n", kPasswordValue);
        return false;
    }
    return true;
}

bool CNetRegCommon::CheckTelnetPass(const char* candidate) {
    std::string stored;
    {
        CRegKeyHandle key;
        // The read handle lives in its own scope, so it is closed before SetTelnetPass opens the
        // key for writing.
        if (!OpenSettings(&key, platform::KEY_READ)) {
            TRACE_ERROR("getTelnetPassWord::RegOpenKeyEx failed %s\n", kHubSettingsKey);
            return false;
        }
        if (!ReadStoredPassword(key, &stored)) {
            TRACE_ERROR("getTelnetPassWord::RegQueryValueEx failed,  TelnetPass_VNAME\n");
            return false;
        }
    }
    // A null candidate is checked only after the stored password was read, so a missing setting is
    // traced even then.
    if (candidate == nullptr)
        return false;
    // The stored text may be a hash or clear text shorter than kTelnetTextSize. CheckPassword
    // reports both whether it matches and whether it should be stored again through SetTelnetPass.
    const platform::PasswordCheck check = platform::CheckPassword(stored, candidate);
    // A failed rewrite is traced by SetTelnetPass; the comparison stands.
    if (platform::NeedsRewrite(check))
        static_cast<void>(SetTelnetPass(stored.c_str()));
    return platform::IsMatch(check);
}

bool CNetRegCommon::getTelnetLogin(char* out) {
    if (out == nullptr)
        return false;
    // The output is cleared first, so every failing path leaves out as an empty string.
    out[0] = '\0';
    CRegKeyHandle key;
    if (!OpenSettings(&key, platform::KEY_READ)) {
        TRACE_ERROR("getTelnetLogin::RegOpenKeyEx failed %s\n", kHubSettingsKey);
        return false;
    }
    // out must have room for kTelnetTextSize bytes: a name is at most kTelnetTextSize - 1
    // characters plus its NUL.
    char text[kTelnetTextSize];
    std::uint32_t size = sizeof text;
    const bool read = key.QueryValue(kLoginNameValue, reinterpret_cast<std::uint8_t*>(text), &size, nullptr) ==
                      platform::kRegSuccess;
    // The name must end within the buffer, leaving room for its NUL.
    const std::size_t length = read ? strnlen(text, size) : 0;
    if (!read || length >= kTelnetTextSize) {
        TRACE_ERROR("getTelnetLogin::RegQueryValueEx failed,  TelnetLogin_VNAME\n");
        return false;
    }
    // The copy stops at the first NUL or at the bytes read, so a stored name without a terminator
    // is still ended properly here.
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}
