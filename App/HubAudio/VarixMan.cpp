// The Varix manager: the device table and opening the devices by their driver names.
#include "HubAudio/VarixMan.h"

#include "Hdlc/HdlcMessageParser.h"
#include "Hdlc/QuorralPoll.h"
#include "HubAudio/Varix.h"
#include "foundation/Trace.h"
#include "platform/Event.h"
#include "platform/VarixDevice.h"
#include "platform/VarixSettings.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

TRACE_MODULE_OF(trace_modules::kVarixMan);

namespace {

// 64 cards of 4 units give up to 256 names, but the table stops taking devices at
// kMaxVarixDevices.
constexpr int32_t kCards = 64;
constexpr int32_t kUnitsPerCard = 4;

// Positions 0 to count-1 of devices hold open devices, and each position's linkUps entry belongs
// to the same device.
struct VarixTable {
    std::array<std::unique_ptr<CVarix>, kMaxVarixDevices> devices;
    // The counters are atomic because link-ups are counted from the Quorral threads while other
    // threads read them.
    std::array<std::atomic<uint32_t>, kMaxVarixDevices> linkUps{};
    int32_t count = 0;
    std::unique_ptr<CHdlcMessageParser> parser;
    std::unique_ptr<CQuorralPoll> poll;
    bool simulated = false;
    uint32_t simulatedHost = 0;
    int32_t simulatedDevice = -1;
};

VarixTable& Table() {
    // The table is built on first use and lives until the program exits.
    static VarixTable table;
    return table;
}

bool IsSlot(int32_t slot) { return slot >= 0 && slot < Table().count; }

// Opens the next device and enters it in the table; false when the table is full or the device
// could not take a device index.
bool AddDevice(platform::VarixHandle overlapped, platform::VarixHandle write) {
    VarixTable& table = Table();
    if (table.count >= kMaxVarixDevices)
        return false;
    auto device = std::make_unique<CVarix>();
    // The device's slot is the table position it is about to take. A device whose Open fails is
    // destroyed here, and count stays unchanged.
    if (!device->Open(std::move(overlapped), std::move(write), table.count))
        return false;
    // The counter is zeroed before the device becomes visible at this position.
    table.linkUps[table.count].store(0);
    table.devices[table.count++] = std::move(device);
    return true;
}

// Traces the lines of the device settings that could not be read, and the cables of open devices
// that could not take their port, so that a typo or a busy port does not go unnoticed.
void TraceSettingsProblems(int32_t count) {
    const platform::VarixSettings settings = platform::LoadVarixSettings();
    for (const std::string& problem : settings.problems)
        TRACE_ERROR("OpenVarixs: %s: not understood: %s\n", platform::VarixSettingsPath().c_str(), problem.c_str());
    for (const auto& [number, cable] : settings.cables) {
        const auto slot = static_cast<int32_t>(number);
        // Only cables numbered below the count of opened devices are checked, because higher
        // numbers have no device.
        std::shared_ptr<platform::VarixUnit> unit = slot < count ? platform::FindVarixUnit(number) : nullptr;
        if (unit != nullptr && !unit->IsCableRunning())
            TRACE_ERROR("OpenVarixs: the cable of device %d cannot use UDP port %u\n", slot, cable.localPort);
    }
}

void DeviceName(int32_t card, int32_t unit, char (&name)[32]) {
    // Card 3, unit 1 gives "\\.\Varix3_1", and card 12, unit 0 gives "\\.\Varix12_0".
    std::snprintf(name, sizeof name, card < 10 ? "\\\\.\\Varix%1d_%1d" : "\\\\.\\Varix%2d_%1d", card, unit);
}

// Opens the device of that card and unit and enters it in the table; false when the search
// ends here.
bool OpenNamedDevice(int32_t card, int32_t unit) {
    char name[32];
    DeviceName(card, unit, name);
    platform::VarixHandle overlapped;
    platform::VarixHandle write;
    uint32_t error = overlapped.Open(name, platform::VarixAccess::kOverlappedReadWrite);
    // The write-only handle is opened only after the overlapped handle succeeds, and either
    // failure ends the search.
    if (error == 0)
        error = write.Open(name, platform::VarixAccess::kWriteOnly);
    if (error != 0) {
        TRACE_INFO("INFO: OpenVarixs: open stopped at %s, (%d)\n", name, static_cast<int>(error));
        return false;
    }
    TRACE_INFO("Found Varix at %s\n", name);
    // A full table, or a device without an index, ends the search just as a missing name does.
    return AddDevice(std::move(overlapped), std::move(write));
}

}  // namespace

int32_t OpenVarixs() {
    // Closing first means a repeated call starts from an empty table.
    CloseVarixs();
    VarixTable& table = Table();
    bool searching = true;
    // The first failure stops both loops, so no later card or unit is tried.
    for (int32_t card = 0; card < kCards && searching; ++card) {
        for (int32_t unit = 0; unit < kUnitsPerCard && searching; ++unit)
            searching = OpenNamedDevice(card, unit);
    }
    TraceSettingsProblems(table.count);
    // The simulated device is added after the real ones and takes the next position. The result of
    // its SetRemote call is ignored.
    if (table.simulated) {
        platform::VarixHandle pseudo;
        pseudo.OpenPseudo();
        platform::VarixHandle pseudoWrite = pseudo.Reopen(platform::VarixAccess::kWriteOnly);
        if (AddDevice(std::move(pseudo), std::move(pseudoWrite)))
            static_cast<void>(table.devices[table.count - 1]->SetRemote(table.simulatedHost, table.simulatedDevice));
    }
    return table.count;
}

void ResetVarixs() {
    VarixTable& table = Table();
    // Every device is put into reset before a single shared 250 ms wait, then all are released
    // together.
    for (int32_t slot = 0; slot < table.count; ++slot)
        static_cast<void>(table.devices[slot]->Reset());
    platform::Sleep(250);
    for (int32_t slot = 0; slot < table.count; ++slot)
        static_cast<void>(table.devices[slot]->Unreset());
}

void StartQuorral() {
    VarixTable& table = Table();
    // Without devices there is nothing to run, and an existing parser means the threads already
    // run.
    if (table.count == 0 || table.parser != nullptr)
        return;
    std::vector<CHdlcMessageParser::Device> devices;
    std::vector<CQuorralLink*> links;
    for (int32_t slot = 0; slot < table.count; ++slot) {
        CVarix* device = table.devices[slot].get();
        devices.push_back({device, device->GetLink()});
        links.push_back(device->GetLink());
    }
    // The poll and the parser are given the same link pointers, one per device in table order.
    table.poll = std::make_unique<CQuorralPoll>(links);
    table.parser = std::make_unique<CHdlcMessageParser>(std::move(devices));
    // The parser starts before the poll.
    table.parser->Start();
    table.poll->Start();
}

void StopQuorral() {
    VarixTable& table = Table();
    // The poll is stopped before the parser, the reverse of the start order.
    table.poll.reset();
    table.parser.reset();
}

void CloseVarixs() {
    // The threads are stopped first so none of them touches a device while it is being destroyed.
    // Devices then go in the reverse of their opening order.
    StopQuorral();
    VarixTable& table = Table();
    for (int32_t slot = table.count - 1; slot >= 0; --slot)
        table.devices[slot].reset();
    table.count = 0;
}

int32_t GetVarixCount() { return Table().count; }

CVarix* GetVarix(int32_t slot) { return IsSlot(slot) ? Table().devices[slot].get() : nullptr; }

uint32_t GetVarixLinkUps(int32_t slot) { return IsSlot(slot) ? Table().linkUps[slot].load() : 0; }

void CountVarixLinkUp(int32_t slot) {
    // Counts for slots outside the table are dropped.
    if (IsSlot(slot))
        Table().linkUps[slot].fetch_add(1);
}

// The values are only stored; they take effect on the next OpenVarixs.
void SetSimulatedVarix(bool enabled, uint32_t remoteHost, int32_t remoteDevice) {
    VarixTable& table = Table();
    table.simulated = enabled;
    table.simulatedHost = remoteHost;
    table.simulatedDevice = remoteDevice;
}
