// CIsdnPort: what an ISDN line needs of the board port it belongs to: the
// port's command writer, its circuit type, its lock, the lines' time-out
// service and the numbers for trace lines. CNetIsdnCard is the port.
#pragma once

#include <cstdint>

class CLineTimerService;
class CNetIsdnApi;

class CIsdnPort {
public:
    // The command writer; null for a port that could not be built.
    virtual CNetIsdnApi* GetApi() = 0;
    // 0 robbed-bit, 1 primary rate, 2 basic rate.
    virtual std::uint32_t GetCircuitType() const = 0;
    // The port's lock, held around each line operation and each event's
    // dispatch; recursive for its owner.
    virtual void LockPort() = 0;
    virtual void UnlockPort() = 0;
    virtual CLineTimerService* GetLineTimers() = 0;
    virtual std::uint32_t GetBoardIndex() const = 0;
    virtual std::uint32_t GetPortNumber() const = 0;

protected:
    ~CIsdnPort() = default;
};

// Holds a port's lock for its lifetime.
class CIsdnPortLock {
public:
    explicit CIsdnPortLock(CIsdnPort& port) : m_port(port) { m_port.LockPort(); }
    ~CIsdnPortLock() { m_port.UnlockPort(); }
    CIsdnPortLock(const CIsdnPortLock&) = delete;
    CIsdnPortLock& operator=(const CIsdnPortLock&) = delete;

private:
    CIsdnPort& m_port;
};
