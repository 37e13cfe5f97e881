// CQuorralPort: what the Quorral link needs of a switching device (a Varix device in the audio
// layer above): its device index, a way to send one frame, the far-end association it keeps, and
// the overlapped read of received frames and link events.
//
// Threading: the read operations are used by the HDLC parser thread only; SendLinkFrame and
// SetLinkRemote by whichever thread feeds the link states (the parser or the poll), under the
// link's lock.
#pragma once

#include <cstdint>

namespace platform {
class Event;
}

class CQuorralPort {
public:
    // The device index the remote connection manager gave the device.
    virtual int32_t GetLinkDeviceIndex() const = 0;
    // Sends one frame; false when the device refused it.
    virtual bool SendLinkFrame(const uint8_t* frame, uint32_t size) = 0;
    // Stores the far end (host 0 and device -1 for none); true when that changed it.
    virtual bool SetLinkRemote(uint32_t host, int32_t device) = 0;

    // Arms a read unless one is pending; its event is set when it completes.
    virtual void ArmRead() = 0;
    // The completed read's byte count, -2 for link up or -3 for link down; -1 while pending.
    virtual int32_t TakeReadResult() = 0;
    // The bytes of the completed read.
    virtual const uint8_t* GetReadBuffer() const = 0;
    // Marks the read as no longer pending, so that ArmRead starts the next one.
    virtual void EndRead() = 0;
    virtual platform::Event& GetReadEvent() = 0;
    // Counts one link-up event of the device.
    virtual void CountLinkUp() = 0;

protected:
    ~CQuorralPort() = default;
};
