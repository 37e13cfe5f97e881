// CHubConfiguration: the hub-wide values and the configured objects.
#include "shell/startup/HubConfiguration.h"

#include "directors/DirDevice.h"

CHubConfiguration::CHubConfiguration() = default;

CHubConfiguration::~CHubConfiguration() { ReleaseObjects(); }

void CHubConfiguration::ReleaseObjects() {
    // A device and its director hold each other; the device lets go first.
    for (Desk& desk : m_desks)
        static_cast<CDirDevice*>(desk.device.GetBody())->AttachAppDir(HAppDirBase());
    m_desks.clear();
    m_studios.clear();
    m_configuredLines.clear();
    m_simLines.clear();
    m_hybrids.clear();
}
