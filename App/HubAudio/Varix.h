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

#include "HubAudio/QuorralCardHandler.h"
#include "platform/Event.h"
#include "platform/VarixDevice.h"

#include <cstdint>
#include <memory>

class CVarix final : public QuorralCardHandler {
public:
    static constexpr uint32_t kNoPcmBase = 0xFFFFFFFF;
    static constexpr uint32_t kReceiveSize = platform::kVarixMaxFrame;

    CVarix();
    ~CVarix() override;

    // Takes the handles, reads the PCM base, takes a device index from the remote connection
    // manager, builds and registers the channel endpoints and clears every timeslot. False (the
    // device stays unopened) when no device index is left.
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
    platform::Event& GetReadEvent() { return m_readEvent; }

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
};
