// CCallPeerAudio: start-up and teardown of a callpeer hub's audio, and its reports.
#include "testing/peers/callpeer/PeerAudio.h"

#include "HubAudio/AudioEndpoints.h"
#include "HubAudio/AudioSysThread.h"
#include "HubAudio/QuorralCardHandler.h"
#include "HubAudio/RemoteConMan.h"
#include "HubAudio/Varix.h"
#include "HubAudio/VarixMan.h"
#include "platform/VarixDevice.h"

#include <cstdio>

namespace {

// The first MVIP timeslot an endpoint gets. Register adds the number of endpoints already kept, so
// two lines take 5 and 6, and a hybrid after them takes 7.
constexpr int32_t kFirstPcm = 5;

}  // namespace

CCallPeerAudio::CCallPeerAudio() {
    InstallAudioEndpointServices();
    AudioSysStart();
    m_nDevice = m_managers.GetRemoteConMan().AllocDevice();
    // The && stops at the first failure, so OpenVarixs is not called when RegisterRemoteConMan
    // fails. Ready also needs at least one Varix device and a device index of 0 or more from
    // AllocDevice.
    m_bReady = RegisterRemoteConMan() && OpenVarixs() >= 1 && m_nDevice >= 0;
}

CCallPeerAudio::~CCallPeerAudio() {
    // The Quorral link goes down first. The endpoints are then disconnected through the audio
    // system thread while it still runs, before AudioSysStop, and the Varix devices close last.
    StopQuorral();
    AudioSysCall([this] {
        for (const auto& line : m_lines)
            line->Disconnect();
        for (const auto& hybrid : m_hybrids)
            hybrid->Disconnect();
    });
    AudioSysStop();
    CloseVarixs();
}

bool CCallPeerAudio::Register(Route64* endpoint) {
    // The slot counts only the endpoints kept in the vectors. An endpoint that fails to register
    // is dropped after SetPcm, so the next one gets the same slot.
    endpoint->SetPcm(kFirstPcm + static_cast<int32_t>(m_lines.size() + m_hybrids.size()));
    return m_managers.GetRemoteConMan().RegisterRoute64(m_nDevice, endpoint);
}

Route64* CCallPeerAudio::AddLineEndpoint() {
    auto line = std::make_unique<Route64>(EndpointMode::kPlain);
    if (!Register(line.get()))
        return nullptr;
    m_lines.push_back(std::move(line));
    return m_lines.back().get();
}

CHybrid* CCallPeerAudio::AddHybrid(const char* name) {
    auto hybrid = std::make_unique<CHybrid>(name);
    if (!Register(hybrid.get()))
        return nullptr;
    m_hybrids.push_back(std::move(hybrid));
    return m_hybrids.back().get();
}

void CCallPeerAudio::StartLink() { StartQuorral(); }

int32_t CCallPeerAudio::GetManagerIndex() const { return m_managers.GetRemoteConMan().GetIndex(); }

std::string CCallPeerAudio::Linked(uint32_t host) { return AudioSysHasLinkToHost(host) ? "linked yes" : "linked no"; }

std::string CCallPeerAudio::Crosspoints() {
    std::string answer = "xp";
    AudioSysCall([&answer] {
        char text[32];
        // With no crosspoints the answer stays "xp". A point 0x12 to 0x1a5 in direction 1 adds "
        // 012-1a5/1".
        for (const platform::VarixCrosspoint& point : platform::FindVarixUnit(0)->Crosspoints()) {
            std::snprintf(text, sizeof text, " %03x-%03x/%u", point.first, point.second, point.direction);
            answer += text;
        }
    });
    return answer;
}

std::string CCallPeerAudio::Channels() {
    std::string answer = "channels";
    AudioSysCall([&answer] {
        CVarix* device = GetVarix(0);
        char text[32];
        for (int32_t channel = 0; channel < QuorralCardHandler::kChannelCount; ++channel) {
            // Only used channels are listed, each owner in eight upper-case hex digits: channel 3
            // owned by 0x0A4F0001 adds " 3:0A4F0001", and none leaves "channels".
            if (device->IsChannelUsed(channel)) {
                std::snprintf(text, sizeof text, " %d:%08X", channel, device->GetChannelOwner(channel));
                answer += text;
            }
        }
    });
    return answer;
}
