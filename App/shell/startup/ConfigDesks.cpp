// CConfigReader: the desk consoles of D lines, attached to a studio of an earlier S line.
#include "shell/startup/ConfigReader.h"

#include "HubAudio/RemoteConMan.h"
#include "calls/Studio.h"
#include "directors/CallDirDeviceTest.h"
#include "foundation/Trace.h"
#include "shell/startup/HubConfiguration.h"

TRACE_MODULE_OF(trace_modules::kInitializeTovra);

namespace {

// The first studio of the list with exactly this name.
HStudio FindStudioByName(const std::vector<HStudio>& studios, const std::string& name) {
    // The name must match exactly, including case. The handle's body is used as a CStudio without
    // any check.
    for (const HStudio& studio : studios) {
        if (std::string(static_cast<const char*>(static_cast<CStudio*>(studio.GetBody())->GetName())) == name)
            return studio;
    }
    return HStudio();
}

}  // namespace

// A desk whose studio has not been created yet is dropped without a trace. So a D line only works
// after the S line that names its studio.
void CConfigReader::CreateDesk(const config_lines::DeskLine& desk) {
    const HStudio studio = FindStudioByName(m_configuration.m_studios, desk.studio);
    if (!studio.IsValid())
        return;
    auto* device = new CCallDirDeviceTest(desk.device.c_str());
    const HDirDeviceBase handle(static_cast<CDirDeviceBase*>(device));
    // This drops the reference returned by new, leaving the handle as the holder that m_desks
    // keeps.
    device->Release();
    m_configuration.m_desks.push_back({desk.device, handle});
    TRACE_INFO("ReadConfig: Create CallDirector('%s') and attach to CStudio('%s')\n", desk.device.c_str(),
               desk.studio.c_str());
    RemoteConMan* manager = RemoteConMan::Instance();
    // A failed or impossible route registration is only logged. The desk is still attached to its
    // studio below.
    if (manager == nullptr || !manager->RegisterRoute64(m_configuration.m_deviceIndex, device->GetRoute64()))
        TRACE_ERROR("ReadConfig: Error: cannot register the route of '%s'\n", desk.device.c_str());
    // An empty password is passed as null. The final false is passed to Attach unchanged.
    const HAppDirBase director = static_cast<CStudio*>(studio.GetBody())
                                     ->Attach(desk.talent, handle,
                                              desk.password.empty() ? nullptr : desk.password.c_str(),
                                              desk.director.c_str(), false);
    device->AttachAppDir(director);
}
