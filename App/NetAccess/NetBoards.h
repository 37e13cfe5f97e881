// CNetBoards: one NetAccess board: its adapter handle, its identity and
// revision, and its one or two ports. RunPorts brings it up: progress texts
// in the registry, reset and image download, identity, ports, hardware set-up
// and the ports' protocols and driver threads.
//
// Threading and lifetime: built, started and destroyed by the board manager
// on one thread; afterwards its data is only read. The destructor stops the
// ports' driver threads before anything is freed.
#pragma once

#include "NetAccess/IsdnCommands.h"
#include "NetAccess/NetIsdnApi.h"
#include "NetAccess/NetIsdnCard.h"
#include "foundation/ThreadCheck.h"

#include <cstdint>
#include <memory>
#include <mutex>

class CNetCardMgr;
class CLineTimerService;

class CNetBoards {
public:
    // Board results of RunPorts besides 0.
    static constexpr std::uint32_t kResetFailed = 5;
    static constexpr std::uint32_t kImageMissing = 4;
    static constexpr std::uint32_t kFolderMissing = 8;
    static constexpr std::uint32_t kDisabled = 9;
    static constexpr std::uint32_t kUnknownLoadResult = 10;
    // A board has at most this many ports, in slots 0 and 1.
    static constexpr std::int32_t kPortSlots = 2;

    // Opens the adapter of board busBoard on bus busType, the index-th board
    // of the manager.
    CNetBoards(std::uint32_t index, std::uint32_t busType, std::uint32_t busBoard, CNetCardMgr* manager);
    ~CNetBoards();
    CNetBoards(const CNetBoards&) = delete;
    CNetBoards& operator=(const CNetBoards&) = delete;

    // Brings the board up with the image of directory (a hub path without a
    // drive); 0 when it runs, else the board result.
    std::uint32_t RunPorts(const char* directory);
    // Stops every port's driver thread.
    void StopPorts();

    BoardType GetBoardType() const { return m_type; }
    std::uint32_t GetIndex() const { return m_index; }
    std::uint32_t GetBusType() const { return m_busType; }
    std::uint32_t GetBusBoard() const { return m_busBoard; }
    // The port in slot 0 or 1, or null.
    CNetIsdnCard* GetPort(std::int32_t slot) const;
    // 2 for one port, 3 for two; 0 before the identity is known.
    std::int32_t GetPortLayout() const { return m_portLayout; }
    const char* GetRevision() const { return m_revision; }
    bool IsEnabled() const { return m_bEnabled != 0; }
    CLineTimerService* GetLineTimers() const;
    // Held by a port's driver thread from reading one of the board's events to
    // the end of its dispatch.
    std::mutex& GetEventMutex() { return m_eventMutex; }
    // Held by the thread that dispatches one of the board's events, with the event mutex held.
    CThreadRole& GetEventDispatcher() { return m_eventDispatcher; }
    // The adapter's control channel (identity and events of the whole board).
    CNetIsdnApi* GetAdapter() const { return m_pAdapter.get(); }

private:
    std::uint32_t BootBoard(const char* directory);
    void setBoardParam();
    void SetHardware();

    std::unique_ptr<CNetIsdnApi> m_pAdapter;
    BoardType m_type = BoardType::kOther;
    std::unique_ptr<CNetIsdnCard> m_ports[kPortSlots];
    const std::uint32_t m_index;
    std::int32_t m_portLayout = 0;
    const std::uint32_t m_busType;
    const std::uint32_t m_busBoard;
    char m_revision[81] = "Bad Revision";
    std::uint8_t m_bEnabled = 0;
    CNetCardMgr* const m_pManager;
    std::mutex m_eventMutex;
    CThreadRole m_eventDispatcher{"NetworkPort"};
};
