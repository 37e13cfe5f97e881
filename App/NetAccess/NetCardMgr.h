// CNetCardMgr: finds the NetAccess boards among the system's devices, brings
// each one up, records progress and outcome in the registry, decides whether
// the hub may place calls, and runs the bulk call generator ("SimulateNetwork"
// thread) when the hub setting asks for it.
//
// Threading and lifetime: built and started on the hub's main thread before
// any port thread exists; afterwards its data is only read. The destructor
// stops the generator thread and every port's driver thread, joins them, and
// then frees the boards, ports and lines; calls are disabled again.
#pragma once

#include "NetAccess/BulkCallGenerator.h"
#include "NetAccess/LineTimerService.h"
#include "NetAccess/NetBoards.h"
#include "foundation/AppThread.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CNetCardMgr : public CAppThread {
public:
    static constexpr std::uint32_t kMaxBoards = 2;
    static constexpr std::uint32_t kErrorNoBoard = 1;
    // The image folder, a hub path on the current drive.
    static constexpr const char* kImageDirectory = "\\WINNT\\system32\\orvikTovra";

    // The hub's manager, made on first use; DeleteInstance ends it, which the
    // hub's teardown does while its threads can still take their locks.
    static CNetCardMgr& Instance();
    static void DeleteInstance();
    // The hub's manager when one was made, else null; never makes one.
    static CNetCardMgr* GetInstance();

    // Reads a board's device name ("naidrv<n>,<bus type>,<board number>"):
    // the two hexadecimal digits after the last comma are the board number,
    // the two before it the bus type. False for any other name.
    static bool ParseDeviceName(const std::string& name, std::uint32_t* busType, std::uint32_t* boardNumber);

    // Reads "SimulateNetwork", writes the "doesn't exist" status of both
    // board slots and their ports, and locates the boards.
    CNetCardMgr();
    ~CNetCardMgr() override;

    // Brings the located boards up and enables calls when there was at least
    // one; starts the bulk call generator when bit 1 of "SimulateNetwork" is set.
    void Start();

    std::uint32_t GetReturnCode() const { return m_error; }
    std::uint32_t GetBoardCount() const { return m_boardCount; }
    // Why boards that the system is set up with were not located (empty when
    // none is missing: no board at all is a hub without boards by design).
    const std::string& GetLocateFailure() const { return m_locateFailure; }
    std::uint32_t GetBoardsLoaded() const { return m_boardsLoaded; }
    CNetBoards* GetBoard(std::uint32_t i) const { return i < m_boardCount ? m_boards[i].get() : nullptr; }
    std::uint32_t GetSimulateNetwork() const { return m_simulateNetwork; }
    CLineTimerService* GetLineTimers() { return &m_timers; }

protected:
    // The bulk call generator.
    std::uint32_t Run() override;

private:
    void LocateAdapters();
    void InitializeBoards();
    // Waits up to milliseconds on the current clock; false once the thread is asked to stop.
    bool Pause(std::uint32_t milliseconds);

    // Declared first so that it outlives the lines that arm its time-outs.
    CLineTimerService m_timers;
    std::uint32_t m_error = 0;
    std::uint32_t m_boardCount = 0;
    std::uint32_t m_simulateNetwork = 0;
    std::unique_ptr<CNetBoards> m_boards[kMaxBoards];
    std::uint32_t m_boardsLoaded = 0;
    std::string m_locateFailure;
    std::mutex m_stopMutex;
    std::condition_variable m_stopped;  // woken when the generator must stop
    bool m_bStopping = false;           // guarded by m_stopMutex
    bool m_bThreadStarted = false;
};
