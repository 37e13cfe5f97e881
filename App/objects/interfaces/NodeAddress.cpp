// NodeAddress: range checks of an audio endpoint's address.
#include "objects/interfaces/NodeAddress.h"

namespace {

bool IsValidDevice(int32_t device) {
    // Example: device 40 passes here, while 73 or -1 fall through and are rejected; only 253 and
    // 254 pass below.
    if (device >= 0 && device <= NodeAddress::kLastDevice)
        return true;
    return device == NodeAddress::kSpecialDevice || device == NodeAddress::kLocalToneDevice;
}

bool IsValidChannel(int32_t channel) { return channel >= 0 && channel <= NodeAddress::kLastChannel; }

}  // namespace

bool NodeAddress::Set(HostId host, int32_t device, int32_t channel) {
    // Any part out of range resets the whole address, so a failed Set leaves no old host, device
    // or channel behind; channel 30 clears it, for example.
    if (!IsValidDevice(device) || !IsValidChannel(channel)) {
        SetInvalid();
        return false;
    }
    m_host = host;
    m_nDevice = device;
    m_nChannel = channel;
    return true;
}

bool NodeAddress::Matches(HostId host, int32_t device, int32_t channel) const {
    return m_nDevice == device && m_nChannel == channel && m_host.IsEqual(host);
}

void NodeAddress::SetInvalid() {
    m_host = HostId();
    m_nDevice = kNoDevice;
    m_nChannel = kNoChannel;
}
