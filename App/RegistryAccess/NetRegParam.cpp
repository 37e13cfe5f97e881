// A board port's parameters read from the registry, and the status values
// written back.
#include "RegistryAccess/NetRegParam.h"

#include "RegistryAccess/RegKeyHandle.h"
#include "foundation/Trace.h"

#include <cstdio>
#include <cstring>
#include <string>

TRACE_MODULE_OF(trace_modules::kNetAccessBoard);

namespace {

// Key paths below HKEY_LOCAL_MACHINE.
std::string BoardKey(std::uint32_t board) { return std::string(kHubSettingsKey) + "\\BOARD" + std::to_string(board); }
// Board 1, port 2 gives "SOFTWARE\Orvik Systems\Tovra\BOARD1\PORT2". Every path built here is
// relative to HKEY_LOCAL_MACHINE, and no key is created on the way.
std::string PortKey(std::uint32_t board, std::uint32_t port) {
    return BoardKey(board) + "\\PORT" + std::to_string(port);
}

// Opens an existing key for reading, with the reading trace when it cannot.
bool OpenForReading(CRegKeyHandle* key, const std::string& path) {
    // The root is wrapped without ownership, so destroying this handle leaves HKEY_LOCAL_MACHINE
    // open.
    const CRegKeyHandle root(platform::HKEY_LOCAL_MACHINE);
    if (key->Open(root, path.c_str(), platform::KEY_READ) == platform::kRegSuccess)
        return true;
    TRACE_INFO_ONCE("CNetRegParam::RegOpenKeyEx failed %s\n", path.c_str());
    return false;
}

// A number value: only a REG_DWORD of exactly four bytes counts.
bool ReadNumber(CRegKeyHandle& key, const char* name, std::uint32_t* value) {
    std::uint8_t bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    std::uint32_t type = 0;
    if (key.QueryValue(name, bytes, &size, &type) != platform::kRegSuccess)
        return false;
    // A value of another type or length fails here and leaves *value untouched, so the caller's
    // default survives. The bytes are assembled least significant first, so 10 27 00 00 (hex)
    // reads as 10000.
    if (type != platform::REG_DWORD || size != sizeof bytes)
        return false;
    *value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
             static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
}

// A text value that fits out (size bytes with its NUL); REG_SZ only.
bool ReadText(CRegKeyHandle& key, const char* name, char* out, std::uint32_t size) {
    // stored starts as the buffer size and comes back as the number of bytes read. A text too long
    // for out fails in QueryValue and leaves out empty.
    std::uint32_t stored = size;
    std::uint32_t type = 0;
    if (key.QueryValue(name, reinterpret_cast<std::uint8_t*>(out), &stored, &type) != platform::kRegSuccess ||
        type != platform::REG_SZ) {
        std::memset(out, 0, size);
        return false;
    }
    // The stored text need not end in a NUL, so its length is bounded by the bytes read. A length
    // of size or more leaves no room for the NUL and is refused.
    const std::size_t length = strnlen(out, stored);
    if (length >= size) {
        std::memset(out, 0, size);
        return false;
    }
    // The rest of out is zeroed. With size 32 and "5551234" (8 bytes with its NUL), bytes 7 to 31
    // become 0.
    std::memset(out + length, 0, size - length);
    return true;
}

// Opens an existing key for writing, with the writing trace when it cannot.
bool OpenForWriting(CRegKeyHandle* key, const std::string& path) {
    const CRegKeyHandle root(platform::HKEY_LOCAL_MACHINE);
    if (key->Open(root, path.c_str(), platform::KEY_WRITE) == platform::kRegSuccess)
        return true;
    TRACE_INFO_ONCE("RegOpenKeyEx failed write, %s\n", path.c_str());
    return false;
}

// Each write opens and closes the key for one value. A failed open has already traced, so only a
// failed write traces here.
void WriteNumber(const std::string& path, const char* name, std::uint32_t value) {
    CRegKeyHandle key;
    if (!OpenForWriting(&key, path))
        return;
    if (key.SetDword(name, value) != platform::kRegSuccess)
        TRACE_ERROR("RegSetValueEx failed 1, write %s\n", name);
}

void WriteText(const std::string& path, const char* name, const char* text) {
    CRegKeyHandle key;
    if (!OpenForWriting(&key, path))
        return;
    // A null text is stored as an empty string rather than skipped.
    if (key.SetString(name, text == nullptr ? "" : text) != platform::kRegSuccess)
        TRACE_ERROR("RegSetValueEx failed 1, write %s\n", name);
}

// Trunk types and CAS mode of each "SignalingType" (other values: all 0).
struct Signaling {
    std::uint32_t incomingTrunk;
    std::uint32_t outgoingTrunk;
    std::int32_t casMode;
};
// Indexed by "SignalingType". Entry 2 is the only one with CAS mode 1, and entry 4 gives trunks 10
// and 10 with mode 0.
constexpr Signaling kSignalings[] = {
    {0, 0, 0}, {1, 1, 0}, {0, 0, 1}, {2, 2, 0}, {10, 10, 0}, {8, 8, 0}, {9, 9, 0}, {7, 7, 0},
};

// Exclusive upper bounds of an accepted switch type and variant. A value at or above them keeps
// the member's default (8 and 18).
constexpr std::uint32_t kSwitchTypeLimit = 9;
constexpr std::uint32_t kVariantLimit = 18;

}  // namespace

CNetRegParam::CNetRegParam(std::uint32_t board, std::uint32_t port, std::uint32_t interfaceType)
    : m_board(board), m_port(port) {
    // The circuit type must be read before the branch below. A port of any other type, such as
    // kCircuitBri, gets neither signalling nor directory numbers, only the defaults.
    readHardware();
    readCircuitType();
    if (m_circuitType == kCircuitRbs)
        readRbs();
    else if (m_circuitType == kCircuitPri)
        readPri();
    else
        TRACE_ERROR("CNetT1Input::readRegParam: Invalid m_enCircuitType\n");
    // "InterfaceType" is written in every case, even when the reads above failed.
    writeInterfaceType(board, interfaceType);
}

const char* CNetRegParam::GetDirectoryNumber(std::uint32_t i) const {
    return i < m_directoryNumberCount ? m_directoryNumbers[i] : nullptr;
}

void CNetRegParam::readHardware() {
    const std::string path = PortKey(m_board, m_port) + "\\HARDWARE";
    CRegKeyHandle key;
    // A missing HARDWARE key leaves all four values at 0. A missing value is set to 0 explicitly,
    // because ReadNumber leaves it untouched.
    if (!OpenForReading(&key, path))
        return;
    if (!ReadNumber(key, "Framing", &m_framing)) {
        m_framing = 0;
        TRACE_ERROR("CNetRegParam::RegQueryValueEx failed Framing %s\n", path.c_str());
    }
    if (!ReadNumber(key, "LineCode", &m_lineCode)) {
        m_lineCode = 0;
        TRACE_ERROR("CNetRegParam::RegQueryValueEx failed LineCode\n");
    }
    if (!ReadNumber(key, "LineLength", &m_lineLength)) {
        m_lineLength = 0;
        TRACE_ERROR("CNetRegParam::RegQueryValueEx failed LineLength\n");
    }
    if (!ReadNumber(key, "LineImpedance", &m_lineImpedance)) {
        m_lineImpedance = 0;
        TRACE_ERROR("CNetRegParam::RegQueryValueEx failed Term Type impedence\n");
    }
}

void CNetRegParam::readCircuitType() {
    CRegKeyHandle key;
    // Without the CIRCUIT key or its value, the port is treated as RBS.
    if (!OpenForReading(&key, PortKey(m_board, m_port) + "\\CIRCUIT"))
        return;
    if (!ReadNumber(key, "CircuitType", &m_circuitType)) {
        m_circuitType = kCircuitRbs;
        TRACE_ERROR("RegQueryValueEx failed CircuitType_VNAME\n");
    }
}

void CNetRegParam::readRbs() {
    const std::string path = PortKey(m_board, m_port) + "\\CIRCUIT\\RBS";
    // These defaults remain when the RBS key or "SignalingType" cannot be read. So an unreadable
    // value yields trunks 12 and mode -1, while a stored 0 yields 0, 0 and 0.
    m_casMode = -1;
    m_incomingTrunk = 12;
    m_outgoingTrunk = 12;
    CRegKeyHandle key;
    if (!OpenForReading(&key, path))
        return;
    if (!ReadNumber(key, "SignalingType", &m_signalingType)) {
        m_signalingType = 0;
        TRACE_ERROR("RegQueryValueEx failed SignalingType\n");
    } else {
        // A type past the table's eight entries, say 9, gets all zeros.
        const Signaling signaling = m_signalingType < std::size(kSignalings) ? kSignalings[m_signalingType]
                                                                             : Signaling{0, 0, 0};
        m_incomingTrunk = signaling.incomingTrunk;
        m_outgoingTrunk = signaling.outgoingTrunk;
        m_casMode = signaling.casMode;
    }
    // The handle is released before readDirectoryNumbers opens the same path again.
    key.Close();
    // This is reached only when the RBS key opened, because of the early return above.
    readDirectoryNumbers(path.c_str());
}

void CNetRegParam::readPri() {
    const std::string path = PortKey(m_board, m_port) + "\\CIRCUIT\\PRI";
    {
        CRegKeyHandle key;
        // When the PRI key cannot be opened, the protocol type stays 0 without a trace. This inner
        // scope closes the key before the protocol table is opened.
        if (OpenForReading(&key, path) && !ReadNumber(key, "ProtocolType", &m_protocolType)) {
            m_protocolType = 0;
            TRACE_INFO_ONCE("RegQueryValueEx failed ProtocolType, using default (0)\n");
        }
    }
    char protocolKey[64];
    // Protocol type 3 selects "\PriProtocolTypes\ProtocolType03" under the hub's settings key.
    std::snprintf(protocolKey, sizeof protocolKey, "\\PriProtocolTypes\\ProtocolType%02u", m_protocolType);
    CRegKeyHandle key;
    if (OpenForReading(&key, std::string(kHubSettingsKey) + protocolKey)) {
        std::uint32_t value = 0;
        // value is reused for both reads; ReadNumber writes it only on success, and each read is
        // checked before value is used.
        if (!ReadNumber(key, "SwitchType", &value))
            TRACE_ERROR("RegQueryValueEx failed PriSwitchType\n");
        else if (value < kSwitchTypeLimit)
            m_switchType = value;
        if (!ReadNumber(key, "VariantType", &value))
            TRACE_ERROR("RegQueryValueEx failed Protocol Variant\n");
        else if (value < kVariantLimit)
            m_variant = value;
    }
    key.Close();
    // Unlike readRbs, this runs even when the PRI key or the protocol key is missing.
    // readDirectoryNumbers then returns on its own failed open.
    readDirectoryNumbers(path.c_str());
}

void CNetRegParam::readDirectoryNumbers(const char* circuitKey) {
    std::uint32_t total = 0;
    {
        CRegKeyHandle key;
        if (!OpenForReading(&key, circuitKey))
            return;
        // The first key closes at the end of this scope, before the DirectoryNum subkey is opened.
        if (!ReadNumber(key, "TotalDirNums", &total)) {
            TRACE_ERROR("RegQueryValueEx failed TotalDirNums\n");
            return;
        }
    }
    // At most kMaxDirectoryNumbers entries fit m_directoryNumbers, so a total of 150 reads only
    // Phone00 to Phone99.
    if (total > kMaxDirectoryNumbers)
        total = kMaxDirectoryNumbers;
    if (total == 0)
        return;
    CRegKeyHandle key;
    if (!OpenForReading(&key, std::string(circuitKey) + "\\DirectoryNum"))
        return;
    for (std::uint32_t i = 0; i < total; ++i) {
        char name[16];
        // Names are two-digit and zero-padded: entry 7 is "Phone07".
        std::snprintf(name, sizeof name, "Phone%02u", i);
        if (!ReadText(key, name, m_directoryNumbers[i], kDirectoryNumberSize)) {
            TRACE_ERROR("RegQueryValueEx failed  %s\n", name);
            // Reading stops at the first missing or oversized entry. With a total of 3 and Phone01
            // missing, the count stays 1.
            return;
        }
        // The count rises only after an entry is read, so it covers only filled slots.
        m_directoryNumberCount = i + 1;
    }
}

bool CNetRegParam::readBoardEnable(std::uint32_t board) {
    const std::string path = BoardKey(board);
    CRegKeyHandle key;
    if (!OpenForReading(&key, path))
        return true;
    std::uint32_t enable = 1;
    if (!ReadNumber(key, "BoardEnable", &enable)) {
        TRACE_ERROR("CNetRegParam::RegQueryValueEx failed BoardEnable %s\n", path.c_str());
        return true;
    }
    return enable != 0;
}

void CNetRegParam::writeBrdRevision(std::uint32_t board, const char* text) {
    WriteText(BoardKey(board), "BrdRevision", text);
}

void CNetRegParam::writeTotalPorts(std::uint32_t board, std::uint32_t ports) {
    WriteNumber(BoardKey(board), "TotalPorts", ports);
}

void CNetRegParam::writeInterfaceType(std::uint32_t board, std::uint32_t type) {
    WriteNumber(BoardKey(board), "InterfaceType", type);
}

void CNetRegParam::writePortStatus(std::uint32_t board, std::uint32_t port, const char* text) {
    WriteText(PortKey(board, port), "PortStatus", text);
}

void CNetRegParam::writeLinkStatus(std::uint32_t board, std::uint32_t port, std::uint32_t value) {
    WriteNumber(PortKey(board, port), "LinkStatus", value);
}

void CNetRegParam::writeDChannelStatus(std::uint32_t board, std::uint32_t port, std::uint32_t state) {
    // The D-channel status lives in the port's PRI circuit key, which must already exist.
    WriteNumber(PortKey(board, port) + "\\CIRCUIT\\PRI", "DChannelStatus", state);
}
