// CNetRegParam: one board port's parameters in the registry (span hardware,
// circuit type, signalling or protocol, directory numbers), read once when the
// port is built, and the status values the board layer writes back for the
// configuration pages. CNetT1Input and CNetE1Input are the forms for T1 and E1
// boards.
//
// Keys lie under HKEY_LOCAL_MACHINE "SOFTWARE\Orvik Systems\Tovra"; nothing
// here creates a key. A value that is missing, or not a 4-byte REG_DWORD where
// a number is expected, leaves its default and a trace line. An object
// belongs to one thread; the static writers may be called from any thread.
#pragma once

#include "RegistryAccess/NetRegCommon.h"

#include <cstdint>

// Directory numbers kept per port, and the size of one with its NUL.
inline constexpr std::uint32_t kMaxDirectoryNumbers = 100;
inline constexpr std::uint32_t kDirectoryNumberSize = 32;

// Circuit types of a port.
inline constexpr std::uint32_t kCircuitRbs = 0;
inline constexpr std::uint32_t kCircuitPri = 1;
inline constexpr std::uint32_t kCircuitBri = 2;

class CNetRegParam : public CNetRegCommon {
public:
    ~CNetRegParam() override = default;

    virtual std::uint32_t GetFraming() const { return m_framing; }
    virtual std::uint32_t GetLineCode() const { return m_lineCode; }
    virtual std::uint32_t GetLineLength() const { return m_lineLength; }
    virtual std::uint32_t GetLineImpedance() const { return m_lineImpedance; }
    virtual std::uint32_t GetSwitchType() const { return m_switchType; }
    virtual std::uint32_t GetVariant() const { return m_variant; }
    virtual std::uint32_t GetProtocolType() const { return m_protocolType; }
    virtual std::int32_t GetCasMode() const { return m_casMode; }
    virtual std::uint32_t GetIncomingTrunk() const { return m_incomingTrunk; }
    virtual std::uint32_t GetOutgoingTrunk() const { return m_outgoingTrunk; }
    // The two values that are always 0; the first travels in ENABLE_CAS.
    virtual std::uint32_t GetReserved1() const { return m_reserved1; }
    virtual std::uint32_t GetReserved2() const { return m_reserved2; }

    std::uint32_t GetCircuitType() const { return m_circuitType; }
    std::uint32_t GetNetworkSide() const { return m_networkSide; }
    std::uint32_t GetBoard() const { return m_board; }
    std::uint32_t GetPort() const { return m_port; }
    std::uint32_t GetSignalingType() const { return m_signalingType; }
    std::uint32_t GetDirectoryNumberCount() const { return m_directoryNumberCount; }
    // The i-th directory number, or null past the count.
    const char* GetDirectoryNumber(std::uint32_t i) const;

    // "BoardEnable" of the board: true unless it is 0.
    static bool readBoardEnable(std::uint32_t board);

    // Status writers; each opens the existing key, writes one value and
    // closes it, with a trace line when the key or value cannot be written.
    static void writeBrdRevision(std::uint32_t board, const char* text);
    static void writeTotalPorts(std::uint32_t board, std::uint32_t ports);
    static void writeInterfaceType(std::uint32_t board, std::uint32_t type);
    static void writePortStatus(std::uint32_t board, std::uint32_t port, const char* text);
    static void writeLinkStatus(std::uint32_t board, std::uint32_t port, std::uint32_t value);
    static void writeDChannelStatus(std::uint32_t board, std::uint32_t port, std::uint32_t state);

protected:
    // Reads every parameter of the port, then writes "InterfaceType".
    CNetRegParam(std::uint32_t board, std::uint32_t port, std::uint32_t interfaceType);

private:
    void readHardware();
    void readCircuitType();
    void readRbs();
    void readPri();
    void readDirectoryNumbers(const char* circuitKey);

    char m_directoryNumbers[kMaxDirectoryNumbers][kDirectoryNumberSize] = {};
    std::uint32_t m_circuitType = kCircuitRbs;
    std::uint32_t m_networkSide = 0;
    std::uint32_t m_board;
    std::uint32_t m_port;
    std::uint32_t m_switchType = 8;
    std::uint32_t m_variant = 18;
    std::int32_t m_casMode = -1;
    std::uint32_t m_incomingTrunk = 12;
    std::uint32_t m_outgoingTrunk = 12;
    std::uint32_t m_signalingType = 0;
    std::uint32_t m_framing = 0;
    std::uint32_t m_lineCode = 0;
    std::uint32_t m_lineLength = 0;
    std::uint32_t m_lineImpedance = 0;
    std::uint32_t m_protocolType = 0;
    std::uint32_t m_reserved1 = 0;
    std::uint32_t m_reserved2 = 0;
    std::uint32_t m_directoryNumberCount = 0;
};

// The parameters of a port of a T1 (or basic-rate) board; "InterfaceType" 0.
class CNetT1Input : public CNetRegParam {
public:
    CNetT1Input(std::uint32_t board, std::uint32_t port) : CNetRegParam(board, port, 0) {}
};

// The parameters of a port of an E1 board; "InterfaceType" 1.
class CNetE1Input : public CNetRegParam {
public:
    CNetE1Input(std::uint32_t board, std::uint32_t port) : CNetRegParam(board, port, 1) {}
};
