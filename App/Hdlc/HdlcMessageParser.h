// CHdlcMessageParser: the thread "CHdlcMessageParser" that waits for the completed reads of all
// switching devices and hands each received link message, link up and link down to that
// device's Quorral link.
//
// Threading and lifetime: made and started at start-up after the devices are open; it alone
// arms and collects their reads. Its owner stops it with Shutdown (also run by the destructor),
// which wakes the wait and joins the thread, before the devices go.
#pragma once

#include "Hdlc/HdlcFrame.h"
#include "foundation/AppThread.h"
#include "platform/Event.h"

#include <cstdint>
#include <vector>

class CQuorralLink;
class CQuorralPort;

class CHdlcMessageParser final : public CAppThread {
public:
    struct Device {
        CQuorralPort* port = nullptr;
        CQuorralLink* link = nullptr;
    };

    // The pause after each completed read.
    static constexpr uint32_t kPauseMs = 50;

    explicit CHdlcMessageParser(std::vector<Device> devices);
    ~CHdlcMessageParser() override;

    void Shutdown();

    // Handles one completed read of the device in position `slot`: link up, link down or a
    // frame. Runs on the parser thread; tests call it directly.
    void HandleRead(int32_t slot, int32_t length);

protected:
    uint32_t Run() override;

private:
    // Serves the read whose event `key` (a position in the device list) was signalled.
    void ServeKey(uint32_t key);
    void HandleFrame(const Device& device, int32_t length);
    // The trace line of a frame that is not delivered.
    static void TraceDropped(hdlc::FrameKind kind, int32_t length, const hdlc::LinkMessage& message);

    const std::vector<Device> m_devices;
    platform::Event m_stop{platform::EventReset::kManual, false};
};
