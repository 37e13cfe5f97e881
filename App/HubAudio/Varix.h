// CVarix: one Varix PCM switching device: its two driver handles, its PCM base, its 30 channel
// endpoints, duplex connects and disconnects of PCM timeslots, register writes, and the HDLC
// frames of its Quorral link.
//
// Threading: connects, disconnects and register writes run on the audio system thread (and on
// the start-up thread before that thread runs); HDLC reads are armed and collected by the HDLC
// parser thread; XmitData may be called from the parser and the poll threads (the driver takes
// one whole frame per write). The Varix manager owns every device and destroys them only when no
// thread uses them any more.
#pragma once

#include "Hdlc/QuorralPort.h"
#include "Hdlc/QuorralStates.h"
#include "HubAudio/QuorralCardHandler.h"
#include "platform/Event.h"
#include "platform/VarixDevice.h"

#include <cstdint>
#include <memory>

class CVarix final : public QuorralCardHandler, public CQuorralPort {
public:
    static constexpr uint32_t kNoPcmBase = 0xFFFFFFFF;
    static constexpr uint32_t kReceiveSize = platform::kVarixMaxFrame;

    CVarix();
    ~CVarix() override;

    // Takes the handles, reads the PCM base, takes a device index from the remote connection
    // manager, builds and registers the channel endpoints, starts its Quorral link (which sends
    // the first probe) and clears every timeslot. False (the device stays unopened) when no
    // device index is left.
    [[nodiscard]] bool Open(platform::VarixHandle overlapped, platform::VarixHandle write, int32_t slot);
    bool IsOpen() const { return m_bOpen; }

    [[nodiscard]] bool WriteReg(uint16_t reg, uint16_t value);
    // The device's PCM base, or kNoPcmBase when the query fails.
    uint32_t ReadPcmBase();
    uint32_t GetPcmBase() const { return m_nPcmBase; }
    // Joins two PCM timeslots both ways. The device becomes the driver of the bus timeslots it
    // drives (direction 0), which a previous driver disconnects first.
    [[nodiscard]] bool ConnectDuplex(int32_t first, int32_t second, uint16_t mvipDirection);
    [[nodiscard]] bool Disconnect(int32_t pcm);
    // Sends one HDLC frame of at most 64 bytes.
    [[nodiscard]] bool XmitData(const uint8_t* frame, uint32_t size);
    // Arms an HDLC read when none is pending; the read event is set when it completes.
    void StartRead();
    // The completed read's byte count, -2 (link up), -3 (link down); -1 while pending.
    int32_t GetReadResult();
    void ClearReadPending() { m_bReadPending = false; }
    const uint8_t* GetReceiveBuffer() const { return m_receive; }
    platform::Event& GetReadEvent() override { return m_readEvent; }

    // The device's Quorral link; null before it is opened.
    CQuorralLink* GetLink() const { return m_pLink.get(); }

    // The device as the Quorral link sees it.
    int32_t GetLinkDeviceIndex() const override { return GetDeviceIndex(); }
    bool SendLinkFrame(const uint8_t* frame, uint32_t size) override { return XmitData(frame, size); }
    bool SetLinkRemote(uint32_t host, int32_t device) override { return SetRemote(host, device); }
    void ArmRead() override { StartRead(); }
    int32_t TakeReadResult() override { return GetReadResult(); }
    const uint8_t* GetReadBuffer() const override { return m_receive; }
    void EndRead() override { ClearReadPending(); }
    void CountLinkUp() override;

    [[nodiscard]] bool Reset();
    [[nodiscard]] bool Unreset();

    int32_t GetSlot() const { return m_nSlot; }
    // The PCM code of the channel's endpoint: base + channel + 1, one more from channel 15 on.
    static int32_t ChannelPcm(uint32_t pcmBase, int32_t channel);

private:
    // Issues a control on the overlapped handle; the system error code (0 on success).
    uint32_t Control(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                     uint32_t& returned);
    void BuildChannels();

    platform::VarixHandle m_overlapped;
    platform::VarixHandle m_write;
    int32_t m_nSlot = -1;
    uint32_t m_nPcmBase = kNoPcmBase;
    bool m_bOpen = false;
    // Whether Disconnect traces each timeslot; off while the device is cleared at opening.
    bool m_bTraceDisconnect = true;
    uint8_t m_receive[kReceiveSize] = {};
    bool m_bReadPending = false;
    platform::Event m_readEvent{platform::EventReset::kManual, false};
    std::unique_ptr<CQuorralLink> m_pLink;
};
