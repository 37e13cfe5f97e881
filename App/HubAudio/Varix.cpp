// CVarix: the driver controls and the HDLC path of one Varix device.
#include "HubAudio/Varix.h"

#include "HubAudio/MvipMgr.h"
#include "HubAudio/RemoteConMan.h"
#include "HubAudio/VarixMan.h"
#include "foundation/Trace.h"

#include <cstring>

TRACE_MODULE_OF(trace_modules::kVarix);

namespace {

constexpr uint16_t kResetRegister = 21;
constexpr uint16_t kClockRegister = 18;

// Keeps the timeslot bits and drops the Varix flag and card bits before a code goes to the driver.
// For example, 0x10000123 becomes 0x123.
uint16_t Low12(int32_t pcm) { return static_cast<uint16_t>(pcm & 0xfff); }

}  // namespace

CVarix::CVarix() = default;

// The Quorral link was built over this device, so it is destroyed first. The MVIP owner entries
// and channel endpoints go next, and the driver handles are closed last.
CVarix::~CVarix() {
    m_pLink.reset();
    if (MvipMgr* mvip = MvipMgr::Instance())
        mvip->ForgetDevice(this);
    DestroyChannels();
    m_overlapped.Close();
    m_write.Close();
}

int32_t CVarix::ChannelPcm(uint32_t pcmBase, int32_t channel) {
    // One code is skipped after channel 14. With base 0x100, channel 0 gives 0x101 and channel 14
    // gives 0x10F. Channel 15 then gives 0x111, and channel 29 gives 0x11F, each with kVarixPcmBit
    // set.
    int32_t skip = channel < 15 ? 1 : 2;
    return static_cast<int32_t>(pcmBase + static_cast<uint32_t>(channel + skip)) | Route64::kVarixPcmBit;
}

bool CVarix::Open(platform::VarixHandle overlapped, platform::VarixHandle write, int32_t slot) {
    m_overlapped = std::move(overlapped);
    m_write = std::move(write);
    m_nSlot = slot;
    // The base must be read before BuildChannels, because every channel's PCM code is derived from
    // it.
    m_nPcmBase = ReadPcmBase();
    RemoteConMan* manager = RemoteConMan::Instance();
    // With no manager, or no device index left, the device stays unopened, but the handles already
    // moved in remain held.
    int32_t index = manager != nullptr ? manager->AllocDevice() : -1;
    if (index < 0) {
        TRACE_ERROR("ERROR: CTLine AllocDevice Failed\n");
        return false;
    }
    SetDeviceIndex(index);
    BuildChannels();
    // The link is created only after the device index and channels exist, because the link reports
    // that index.
    m_pLink = std::make_unique<CQuorralLink>(*this);
    // Every bus timeslot is cleared with its trace line silenced, and the results are ignored.
    // Each successful Disconnect also clears that timeslot's MVIP owner.
    m_bTraceDisconnect = false;
    for (int32_t timeslot = 0; timeslot < MvipMgr::kSlotCount; ++timeslot)
        static_cast<void>(Disconnect(timeslot));
    m_bTraceDisconnect = true;
    m_bOpen = true;
    return true;
}

void CVarix::BuildChannels() {
    RemoteConMan* manager = RemoteConMan::Instance();
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        auto endpoint = std::make_unique<Route64>(EndpointMode::kPlain);
        endpoint->SetOwner(this);
        endpoint->SetPcm(ChannelPcm(m_nPcmBase, channel));
        // A channel that cannot be registered is traced but still kept in the device.
        if (manager == nullptr || !manager->RegisterRoute64(GetDeviceIndex(), endpoint.get()))
            TRACE_ERROR("CVarix::Open: channel %d of device %d not registered\n", channel, GetDeviceIndex());
        SetChannel(channel, std::move(endpoint));
    }
}

uint32_t CVarix::Control(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                         uint32_t& returned) {
    return m_overlapped.Control(code, input, inputSize, output, outputSize, returned);
}

bool CVarix::WriteReg(uint16_t reg, uint16_t value) {
    const uint16_t input[2] = {reg, value};
    uint32_t returned = 0;
    // The driver takes two 16-bit words: the register, then the value.
    uint32_t error = Control(platform::kIoctlVarixWriteReg, input, sizeof input, nullptr, 0, returned);
    if (error != 0) {
        TRACE_ERROR("VarixWriteReg::IOCTL_VARIX_WRITE_REG failed:  %d\n", static_cast<int>(error));
        return false;
    }
    return true;
}

uint32_t CVarix::ReadPcmBase() {
    uint32_t base = 0;
    uint32_t returned = 0;
    uint32_t error = Control(platform::kIoctlVarixReadPcmBase, nullptr, 0, &base, sizeof base, returned);
    if (error != 0) {
        TRACE_ERROR("IOCTL_VARIX_READ_PCMBASE failed:  %d\n", static_cast<int>(error));
        return kNoPcmBase;
    }
    // A short reply counts as a failure, the same as an error code.
    if (returned != sizeof base) {
        TRACE_ERROR("IOCTL_VARIX_READ_PCMBASE wrong return length..\n");
        return kNoPcmBase;
    }
    return base;
}

bool CVarix::ConnectDuplex(int32_t first, int32_t second, uint16_t mvipDirection) {
    if (!m_overlapped.IsOpen())
        return false;
    // A connect in direction 1 listens to a bus timeslot that another device of the same leg
    // drives; only the driving side takes the timeslot over.
    if (mvipDirection == 0) {
        if (MvipMgr* mvip = MvipMgr::Instance()) {
            mvip->SetOwner(this, first);
            mvip->SetOwner(this, second);
        }
    }
    TRACE_INFO("CVarix::ConnectDuplex  pcm 0x%03x  <---> pcm 0x%03x, MVIP Dir %d\n", Low12(first), Low12(second),
               mvipDirection);
    // The driver takes three 16-bit words: both 12-bit timeslots and the direction.
    const uint16_t input[3] = {Low12(first), Low12(second), mvipDirection};
    uint32_t returned = 0;
    uint32_t error = Control(platform::kIoctlVarixSetConnectDuplex, input, sizeof input, nullptr, 0, returned);
    if (error != 0) {
        TRACE_ERROR("IOCTL_VARIX_SET_CONNECT_DUPLEX failed:  %d\n", static_cast<int>(error));
        return false;
    }
    return true;
}

bool CVarix::Disconnect(int32_t pcm) {
    if (!m_overlapped.IsOpen())
        return false;
    if (m_bTraceDisconnect)
        TRACE_INFO("CVarix:Disconnecting pcm 0x%03x\n", Low12(pcm));
    const uint16_t input = Low12(pcm);
    uint32_t returned = 0;
    uint32_t error = Control(platform::kIoctlVarixDisconnect, &input, sizeof input, nullptr, 0, returned);
    if (error != 0) {
        TRACE_ERROR("IOCTL_VARIX_DISCONNECT failed:  %d\n", static_cast<int>(error));
        return false;
    }
    // The MVIP owner is cleared only after the driver has actually disconnected the timeslot.
    if (MvipMgr* mvip = MvipMgr::Instance())
        mvip->ClearOwner(pcm);
    return true;
}

bool CVarix::XmitData(const uint8_t* frame, uint32_t size) {
    // Frames larger than the receive buffer are refused before any write is made.
    if (size > kReceiveSize) {
        TRACE_ERROR("Error: CVarix::XmitData, illegal length = %d\n", static_cast<int>(size));
        return false;
    }
    uint32_t written = 0;
    // Frames go out through the separate write-only handle, not the overlapped handle used for
    // controls and reads.
    uint32_t error = m_write.Write(frame, size, written);
    if (error != 0) {
        TRACE_ERROR("ERROR: CVarix::XmitData failed:  %d\n", static_cast<int>(error));
        return false;
    }
    if (written != size) {
        TRACE_ERROR("ERROR:CVarix::XmitData length mismatch\n");
        return false;
    }
    return true;
}

void CVarix::StartRead() {
    // The pending flag keeps a second read from being armed over the first. The event is reset
    // before arming, so an old signal is not taken as completion.
    if (m_bReadPending)
        return;
    m_bReadPending = true;
    m_readEvent.Reset();
    // If arming fails, the flag is cleared so the next call tries again.
    if (m_overlapped.StartRead(m_receive, sizeof m_receive, &m_readEvent) != 0)
        m_bReadPending = false;
}

int32_t CVarix::GetReadResult() {
    int32_t count = 0;
    return m_overlapped.GetReadResult(count) ? count : -1;
}

bool CVarix::Reset() {
    // Both writes are always attempted, even when the first fails, and either failure makes the
    // result false.
    bool reset = WriteReg(kResetRegister, 0xE0);
    bool clock = WriteReg(kClockRegister, 0x14);
    return reset && clock;
}

bool CVarix::Unreset() {
    bool reset = WriteReg(kResetRegister, 0xA0);
    bool clock = WriteReg(kClockRegister, 0x10);
    return reset && clock;
}

void CVarix::CountLinkUp() { CountVarixLinkUp(m_nSlot); }
