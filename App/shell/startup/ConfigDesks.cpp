// CConfigReader: the desk consoles of D lines, attached to a studio of an earlier S line.
#include "shell/startup/ConfigReader.h"

#include "calls/Studio.h"
#include "foundation/Trace.h"
#include "shell/startup/HubConfiguration.h"

TRACE_MODULE_OF(trace_modules::kInitializeTovra);

namespace {

// The first studio of the list with exactly this name.
HStudio FindStudioByName(const std::vector<HStudio>& studios, const std::string& name) {
    for (const HStudio& studio : studios) {
        if (std::string(static_cast<const char*>(static_cast<CStudio*>(studio.GetBody())->GetName())) == name)
            return studio;
    }
    return HStudio();
}

}  // namespace

void CConfigReader::CreateDesk(const config_lines::DeskLine& desk) {
    const HStudio studio = FindStudioByName(m_configuration.m_studios, desk.studio);
    if (!studio.IsValid())
        return;
    TRACE_ERROR("ReadConfig: desk console '%s' for CStudio('%s') not available in this build\n", desk.device.c_str(),
                desk.studio.c_str());
}
