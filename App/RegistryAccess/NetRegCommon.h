// CNetRegCommon: the hub's global settings, values of the registry key
// HKEY_LOCAL_MACHINE "SOFTWARE\Orvik Systems\Tovra", read and written one at
// a time with a fixed default for every missing value.
//
// Every user constructs its own object where it needs a setting; each call
// opens the key, reads or writes one or two values and closes it again, so a
// change in the registry is seen by the next call. An object belongs to one
// thread; the two process flags below may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

// The key of the hub's settings below HKEY_LOCAL_MACHINE.
inline constexpr char kHubSettingsKey[] = "SOFTWARE\\Orvik Systems\\Tovra";

// Buffer size, NUL included, of the console login name that getTelnetLogin
// returns and the longest console password SetTelnetPass accepts (one less).
inline constexpr std::uint32_t kTelnetTextSize = 20;

// Flags of the ISDN line code, set from "LocalBusy" and "SendISDNRestart"
// whenever the host id is read with the settings key present.
extern std::atomic<bool> g_bLocalBusy;        // true at program start
extern std::atomic<bool> g_bSendISDNRestart;  // false at program start

class CNetRegCommon {
public:
    // Reads the law mode and scan order, then the host id (default 1) and the
    // advertisement port (default 8100), which set the two process flags.
    CNetRegCommon();
    virtual ~CNetRegCommon() = default;

    // "LawMode" (0 when it cannot be read); also "OutgoingScanOrder", which
    // stays as it was when missing.
    std::uint32_t readLawMode();
    // The scan order readLawMode last read: 1 scans lines upwards, any other
    // value downwards.
    std::uint32_t GetOutgoingScanOrder() const { return m_outgoingScanOrder; }
    // "HostID" or def; with the key present also sets g_bLocalBusy (true
    // unless "LocalBusy" is 0) and g_bSendISDNRestart ("SendISDNRestart" nonzero).
    std::uint32_t readHostId(std::uint32_t def);
    // "AdvPort" or def.
    std::uint32_t readAdvertisePort(std::uint32_t def);
    // "SimulateNetwork" or 0.
    std::uint32_t readSimulateNetwork();
    // "TimeOutOnSeized" or 10.
    std::uint32_t readTimeOutOnSeized();
    // "TimeOutDialOut" or 5.
    std::uint32_t readTimeOutOnDial();
    // The low byte of "BlockCallerID" as a flag, or false.
    bool readBlockCallerID();

    // Writes "SysRevision" (the version text) and "MaxDirNum"; the second is
    // written even when the first fails. The key is never created.
    void writeBoardRev(const char* version, std::uint32_t maxDirNum);
    // Writes "TotalBoards".
    void writeMaxBoards(std::uint32_t boards);

    // Stores the maintenance console's password as a salted hash in
    // "password". False for a password longer than kTelnetTextSize - 1
    // characters, or when the key cannot be opened or written.
    [[nodiscard]] bool SetTelnetPass(const char* text);
    // True when candidate is the console password. A password that cannot be
    // read never matches. A password still stored in clear text is compared
    // once and then replaced by its hash.
    [[nodiscard]] bool CheckTelnetPass(const char* candidate);
    // Reads "loginname" into out (kTelnetTextSize bytes); false, with out
    // empty, when it cannot be read or does not fit.
    [[nodiscard]] bool getTelnetLogin(char* out);

protected:
    std::uint32_t m_lawMode = 0;
    std::uint32_t m_outgoingScanOrder = 0;
};
