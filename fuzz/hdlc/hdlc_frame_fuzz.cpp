// Fuzz target for what a hub reads from its Quorral cable: any bytes (up to one over the longest
// frame) go through the HDLC parser's handling into a device's link states, and the frame reader
// never reads past the frame, accepts only what the link may carry, and reads back what it
// would write.
#include "Hdlc/HdlcFrame.h"
#include "Hdlc/HdlcMessageParser.h"
#include "Hdlc/QuorralPort.h"
#include "Hdlc/QuorralStates.h"
#include "fuzz/FuzzFail.h"
#include "objects/directory/HostIdentity.h"
#include "platform/Event.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace hdlc;

constexpr uint32_t kOwnHost = 0x0A4E0001;

// A device whose read buffer holds exactly the input, so that a read past it is caught.
class FuzzPort final : public CQuorralPort {
public:
    int32_t GetLinkDeviceIndex() const override { return 0; }
    bool SendLinkFrame(const uint8_t* frame, uint32_t size) override {
        LinkMessage message;
        if (size != kLinkFrameSize ||
            ReadFrame(frame, static_cast<int32_t>(size), 0, message) != FrameKind::kLinkMessage)
            FuzzFail("the link sent a frame its own reader refuses");
        return true;
    }
    bool SetLinkRemote(uint32_t host, int32_t device) override {
        if (host != 0 && (host == kOwnHost || device < 0 || device > kLastDeviceIndex))
            FuzzFail("an association names this hub or a device out of range");
        return true;
    }
    void ArmRead() override {}
    int32_t TakeReadResult() override { return -1; }
    const uint8_t* GetReadBuffer() const override { return buffer.data(); }
    void EndRead() override {}
    platform::Event& GetReadEvent() override { return event; }
    void CountLinkUp() override {}

    std::vector<uint8_t> buffer;
    platform::Event event{platform::EventReset::kManual, false};
};

struct Rig {
    Rig() {
        SetHostIdOfThisHub(kOwnHost);
        link = std::make_unique<CQuorralLink>(port);
        parser = std::make_unique<CHdlcMessageParser>(std::vector<CHdlcMessageParser::Device>{{&port, link.get()}});
    }
    FuzzPort port;
    std::unique_ptr<CQuorralLink> link;
    std::unique_ptr<CHdlcMessageParser> parser;
};

void CheckReader(const uint8_t* data, size_t size) {
    LinkMessage message;
    const FrameKind kind = ReadFrame(data, static_cast<int32_t>(size), kOwnHost, message);
    if (kind != FrameKind::kLinkMessage)
        return;
    if (size < kLinkFrameSize || size > kMaxFrameSize || (message.code != kProbe && message.code != kProbeAck))
        FuzzFail("a frame the link may not carry was accepted");
    uint8_t again[kLinkFrameSize];
    WriteLinkFrame(message, again);
    if (std::memcmp(again, data, kLinkFrameSize) != 0)
        FuzzFail("an accepted link message does not write back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size > kMaxFrameSize + 1)
        return 0;
    CheckReader(data, size);
    rig.port.buffer.assign(data, data + size);
    rig.port.buffer.shrink_to_fit();
    // The first byte also picks a link event now and then, so the states move between all three.
    if (size == 1 && data[0] < 2) {
        rig.parser->HandleRead(0, data[0] == 0 ? -2 : -3);
        return 0;
    }
    rig.parser->HandleRead(0, static_cast<int32_t>(size));
    rig.link->Deliver(kPollTick);
    return 0;
}
