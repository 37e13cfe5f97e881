// Fuzz target for a port's event handling: any bytes from the board are
// dispatched or refused without crashing, a span event changes no line, and
// an event changes no line of a port it does not name.
#include "NetAccess/NetCardMgr.h"
#include "fuzz/FuzzFail.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/boards/SimNetwork.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One simulated E1 board with two PRI ports, its driver threads stopped so
// that only the fuzzer dispatches. It lives to the end of the process and is
// never destroyed, as the per-thread lock records it needs are gone by then.
CNetCardMgr& Manager() {
    static CNetCardMgr* manager = [] {
        static const std::string registry = "/dev/shm/tovra-driver-fuzz-" + std::to_string(::getpid()) + ".db";
        platform::SetRegistryFile(registry);
        std::atexit([] {
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(registry + suffix);
        });
        const std::filesystem::path images = std::filesystem::path(platform::DataRoot()) / "C" / "WINNT" / "system32" /
                                             "orvikTovra" / "images";
        std::filesystem::create_directories(images);
        std::ofstream(images / "naii.0") << "image";
        platform::SimNetworkConfig config;
        config.boards = {platform::SimBoardConfig{platform::SimBoardType::kE1, 2, platform::SimCircuit::kPri, "fuzz"}};
        config.readTimeoutMs = 1;
        if (!platform::SimNetwork::Instance().Configure(config))
            FuzzFail("the simulated board cannot be set up");
        auto* made = new CNetCardMgr();
        made->Start();
        made->GetBoard(0)->StopPorts();
        return made;
    }();
    return *manager;
}

std::vector<std::int32_t> States(CNetIsdnCard* port) {
    std::vector<std::int32_t> states;
    for (std::int32_t i = 0; port != nullptr && i < port->GetLineCount(); ++i)
        states.push_back(port->GetLine(i)->GetLineState());
    return states;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CNetBoards* board = Manager().GetBoard(0);
    if (board == nullptr || board->GetPort(0) == nullptr || board->GetPort(1) == nullptr)
        FuzzFail("the board has not got its two ports");
    const std::int32_t lines = CNetLine::GetLineCount();
    const std::vector<std::int32_t> before[2] = {States(board->GetPort(0)), States(board->GetPort(1))};

    {
        // Dispatched as the port's driver thread does: holding the board's event mutex and its
        // dispatcher.
        const std::lock_guard<std::mutex> reading(board->GetEventMutex());
        const CThreadRole::CHold dispatching(board->GetEventDispatcher());
        board->GetPort(0)->DispatchEvent(data, size);
    }

    platform::SimNetwork::Instance().DiscardEvents(0);
    if (CNetLine::GetLineCount() != lines)
        FuzzFail("the number of lines changed");
    for (std::int32_t slot = 0; slot < 2; ++slot) {
        for (const std::int32_t state : States(board->GetPort(slot))) {
            if (state < 0 || state > 14)
                FuzzFail("a line has a state outside the table");
        }
        const bool named = size >= 2 && data[1] != 35 && data[0] == slot;
        if (!named && States(board->GetPort(slot)) != before[slot])
            FuzzFail("a line of another port changed");
    }
    return 0;
}
