// QuorralCardHandler: the channels of one Varix device's link and who uses them.
#include "HubAudio/QuorralCardHandler.h"

#include "HubAudio/RemoteConMan.h"
#include "foundation/Trace.h"

// Out-of-range channels are refused by this bound check (0 to 29) everywhere: FreeChan traces
// them, and the queries answer false, 0 or null.
TRACE_MODULE_OF(trace_modules::kQuorralCardHandler);

namespace {

bool IsChannel(int32_t channel) { return channel >= 0 && channel < QuorralCardHandler::kChannelCount; }

}  // namespace

QuorralCardHandler::QuorralCardHandler() {
    TRACE_INFO("QuorralCardHandler Constructor entered\n");
    // With no manager installed yet the handler stays unlisted, so FindLinkTo, FindCardHandler and
    // HostDied never see it.
    if (RemoteConMan* manager = RemoteConMan::Instance())
        manager->AddCardHandler(this);
}

// Unlisting comes before the endpoints are destroyed, so the manager can no longer hand this
// handler to a span request while its channels go away.
QuorralCardHandler::~QuorralCardHandler() {
    if (RemoteConMan* manager = RemoteConMan::Instance())
        manager->RemoveCardHandler(this);
    DestroyChannels();
}

int32_t QuorralCardHandler::AllocChan(uint32_t owner) {
    std::lock_guard lock(m_lock);
    // A linear scan under the lock, so the lowest free channel wins. With 0 and 1 used and 2 free,
    // the call returns 2 and records the owner.
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        if (!m_inUse[channel]) {
            m_inUse[channel] = true;
            m_owners[channel] = owner;
            return channel;
        }
    }
    return kNoChannel;
}

void QuorralCardHandler::FreeChan(int32_t channel) {
    // Checked before locking. Freeing a channel that is already free changes nothing.
    if (!IsChannel(channel)) {
        TRACE_INFO("Error: QuorralCardHandler::FreeChan chan out of bounds: %d\n", channel);
        return;
    }
    std::lock_guard lock(m_lock);
    m_inUse[channel] = false;
    m_owners[channel] = 0;
}

bool QuorralCardHandler::IsChannelUsed(int32_t channel) const {
    std::lock_guard lock(m_lock);
    return IsChannel(channel) && m_inUse[channel];
}

uint32_t QuorralCardHandler::GetChannelOwner(int32_t channel) const {
    std::lock_guard lock(m_lock);
    return IsChannel(channel) && m_inUse[channel] ? m_owners[channel] : 0;
}

bool QuorralCardHandler::IsUsedFor(int32_t channel, uint32_t host) const {
    std::lock_guard lock(m_lock);
    return IsChannel(channel) && m_inUse[channel] && m_owners[channel] == host;
}

void QuorralCardHandler::ReclaimChannelsOf(uint32_t host) {
    // The last host is used rather than the current one because the current one is 0 once the link
    // has gone quiet. A host of 0 never matches, so it reclaims only what was asked for in its
    // name.
    const bool cableLedThere = host != 0 && GetLastRemoteHost() == host;
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        Route64* endpoint = m_channels[channel].get();
        // Each query takes the lock on its own; it is not held across the loop or over Disconnect.
        const bool askedFor = IsUsedFor(channel, host);
        const bool joined = cableLedThere && endpoint != nullptr && endpoint->GetLocalLeg() != nullptr;
        if (!askedFor && !joined)
            continue;
        TRACE_INFO("INFO:: HostDied( ) reclaiming dev %d, chan %d upon the death of host %08x\n", m_nDeviceIndex,
                   channel, host);
        if (endpoint != nullptr)
            endpoint->Disconnect();
        // A channel that is only joined is disconnected but keeps its allocation. A channel that
        // is both asked for and joined is disconnected first, then freed.
        if (askedFor)
            FreeChan(channel);
    }
}

Route64* QuorralCardHandler::GetChannel(int32_t channel) const {
    return IsChannel(channel) ? m_channels[channel].get() : nullptr;
}

bool QuorralCardHandler::SetRemote(uint32_t host, int32_t device) {
    // A host of 0 (link quiet) does not overwrite the last host, which ReclaimChannelsOf relies
    // on.
    if (host != 0)
        m_nLastRemoteHost.store(host);
    uint32_t oldHost = m_nRemoteHost.exchange(host);
    int32_t oldDevice = m_nRemoteDevice.exchange(device);
    return oldHost != host || oldDevice != device;
}

void QuorralCardHandler::SetChannel(int32_t channel, std::unique_ptr<Route64> endpoint) {
    // An out-of-range channel is ignored, and the endpoint passed in is destroyed when the call
    // returns.
    if (IsChannel(channel))
        m_channels[channel] = std::move(endpoint);
}

void QuorralCardHandler::DestroyChannels() {
    RemoteConMan* manager = RemoteConMan::Instance();
    for (std::unique_ptr<Route64>& endpoint : m_channels) {
        // Unregistered before reset, so the registry keeps no pointer to a destroyed endpoint; it
        // leaves a null in its place.
        if (endpoint != nullptr && manager != nullptr)
            manager->UnregisterRoute64(endpoint.get());
        endpoint.reset();
    }
}
