// CHubConfiguration: the hub-wide values and the configured objects.
#include "shell/startup/HubConfiguration.h"

CHubConfiguration::CHubConfiguration() = default;

CHubConfiguration::~CHubConfiguration() { ReleaseObjects(); }

void CHubConfiguration::ReleaseObjects() {
    m_desks.clear();
    m_studios.clear();
    m_configuredLines.clear();
    m_hybrids.clear();
}
