// The configuration file's phone lines on remote simulated lines.
#include "shell/startup/ConfiguredSimLines.h"

#include "HubAudio/RemoteConMan.h"
#include "NetAccess/DatagramLink.h"
#include "NetAccess/SimLine.h"
#include "calls/NetLineAdapter.h"
#include "foundation/Trace.h"

namespace configured_sim_lines {

namespace {

// The address every remote simulated line starts with, before its registration gives it one on
// this hub.
constexpr int32_t kFirstDevice = 1;
constexpr int32_t kFirstChannel = 2;

}  // namespace

void CreateConfiguredSimLines(CObjDirWriteLock& directory, CHubConfiguration& configuration, CDatagramLink& link) {
    RemoteConMan* manager = RemoteConMan::Instance();
    const int32_t device = manager != nullptr ? manager->AllocDevice() : -1;
    int32_t number = 0;
    for (const HPhoneLine& phoneLine : configuration.m_configuredLines) {
        auto line = std::make_unique<CRemoteSimLine>(number++, link);
        NodeAddress address;
        static_cast<void>(address.Set(HostId(0), kFirstDevice, kFirstChannel));
        line->SetNodeAddress(address);
        SetPHTline(phoneLine, line.get());
        if (!directory->RegisterObj(phoneLine, 0))
            TRACE_ERROR("CreateConfiguredSimLines: cannot register phone line %d\n", line->GetLineNumber());
        if (manager == nullptr || !manager->RegisterRoute64(device, line.get()))
            TRACE_ERROR("CreateConfiguredSimLines: cannot register simulated line %d\n", line->GetLineNumber());
        static_cast<void>(line->busyout(0));
        configuration.m_simLines.push_back(std::move(line));
    }
}

}  // namespace configured_sim_lines
