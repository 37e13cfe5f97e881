// The HDLC parser thread: reads of every device, link events and link messages.
#include "Hdlc/HdlcMessageParser.h"

#include "Hdlc/HdlcFrame.h"
#include "Hdlc/QuorralPort.h"
#include "Hdlc/QuorralStates.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"

// Runs one thread that waits on every device's read event plus a stop event, serves whichever
// fires, and turns the completed read into a link event or a decoded link message for that
// device's link. Run arms all reads and builds the wait list in device order. So a wait key equal
// to a device's position names that device, and the key just past the devices is m_stop. Each
// served read is ended and rearmed before the next wait, followed by a fixed pause.
TRACE_MODULE_OF(trace_modules::kHubHdlcMessageParser);

using namespace hdlc;

namespace {

constexpr uint32_t kStackSize = 5000;

}  // namespace

CHdlcMessageParser::CHdlcMessageParser(std::vector<Device> devices)
    : CAppThread(kStackSize, 0, "CHdlcMessageParser", 0), m_devices(std::move(devices)) {}

CHdlcMessageParser::~CHdlcMessageParser() { Shutdown(); }

void CHdlcMessageParser::Shutdown() {
    Stop(0);
    // m_stop is the last entry in Run's wait list; setting it wakes the WaitAny, which has no
    // timeout, so the loop can recheck m_bRun before Join waits for the thread.
    m_stop.Set();
    Join();
}

uint32_t CHdlcMessageParser::Run() {
    std::vector<platform::Event*> events;
    for (const Device& device : m_devices) {
        device.port->ArmRead();
        events.push_back(&device.port->GetReadEvent());
    }
    events.push_back(&m_stop);
    while (m_bRun.load()) {
        const uint32_t key = platform::WaitAny(events, platform::kInfinite);
        // The run flag is checked again after waking, so nothing is served once stopping has
        // begun.
        if (m_bRun.load())
            ServeKey(key);
    }
    return 0;
}

void CHdlcMessageParser::ServeKey(uint32_t key) {
    // Keys past the device list, including the one of m_stop, are logged and dropped.
    if (key >= m_devices.size()) {
        TRACE_ERROR("CHubHdlcMessageParser:: Problem, key out of range =%d\n", static_cast<int32_t>(key));
        return;
    }
    const Device& device = m_devices[key];
    const int32_t length = device.port->TakeReadResult();
    // -1 means the read is still pending, so it is neither handled, ended nor rearmed.
    if (length == -1)
        return;
    HandleRead(static_cast<int32_t>(key), length);
    // The read is ended before rearming because ArmRead does nothing while a read is pending.
    device.port->EndRead();
    device.port->ArmRead();
    platform::Sleep(kPauseMs);
}

void CHdlcMessageParser::HandleRead(int32_t slot, int32_t length) {
    const Device& device = m_devices[static_cast<size_t>(slot)];
    TRACE_INFO("Quorral %d, LL=%ld\n", slot, static_cast<long>(length));
    if (length == -2) {
        TRACE_INFO("Quorral UP: device %d\n", slot);
        device.link->Deliver(kLinkUp);
        device.port->CountLinkUp();
        return;
    }
    if (length == -3) {
        TRACE_INFO("Quorral DOWN: device %d\n", slot);
        device.link->Deliver(kLinkDown);
        return;
    }
    HandleFrame(device, length);
}

void CHdlcMessageParser::HandleFrame(const Device& device, int32_t length) {
    LinkMessage message;
    const FrameKind kind = ReadFrame(device.port->GetReadBuffer(), length, GetHostId(), message);
    if (kind != FrameKind::kLinkMessage) {
        TraceDropped(kind, length, message);
        return;
    }
    if (message.code == kProbeAck)
        TRACE_INFO("Quorral Ack Received\n");
    device.link->Deliver(message.code, message.host, message.device);
}

void CHdlcMessageParser::TraceDropped(FrameKind kind, int32_t length, const LinkMessage& message) {
    switch (kind) {
    case FrameKind::kLinkMessage:
        return;
    case FrameKind::kMisrouted:
        TRACE_INFO("Quorral Misrouted Packet?\n");
        return;
    case FrameKind::kOtherType:
        TRACE_INFO("Invalid HDLC message received.\n");
        return;
    case FrameKind::kBadHeader:
        TRACE_ERROR("CHdlcMessageParser: frame of %d bytes without the link's header ignored\n", length);
        return;
    case FrameKind::kShortMessage:
        TRACE_ERROR("CHdlcMessageParser: link message of %d bytes refused\n", length);
        return;
    case FrameKind::kBadCode:
        TRACE_ERROR("CHdlcMessageParser: link message with code %u refused\n", message.code);
        return;
    case FrameKind::kBadSender:
        TRACE_ERROR("CHdlcMessageParser: link message from host %08x device %d refused\n", message.host,
                    message.device);
        return;
    }
}
