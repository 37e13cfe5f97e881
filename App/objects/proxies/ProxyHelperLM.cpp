// CProxyHelperLM: line-manager proxies and the binding of line managers to the group and studios.
#include "objects/proxies/ProxyHelperLM.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/interfaces/CallHandlingLink.h"
#include "objects/interfaces/HLineManagerBase.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/LineManagerBase.h"
#include "objects/proxies/HLineManagerProxy.h"
#include "objects/proxies/LineManagerProxy.h"
#include "objects/proxies/ProxyHelperBodies.h"

#include <utility>
#include <vector>

TRACE_MODULE_OF(trace_modules::kProxyHelperLm);

namespace {

const ProxyHelperTrace kTrace{"CProxyHelperLM", trace_modules::kProxyHelperLm};

CLineManagerGroup* HubLineManagerGroup() {
    CCallHandlingAccess application;
    return application ? application->GetLineManagerGroup() : nullptr;
}

// Every studio the directory knows, this hub's and the other hubs'.
std::vector<HStudioBase> KnownStudios() {
    std::vector<HStudioBase> studios;
    CObjDirReadLock directory;
    if (!directory.IsValid())
        return studios;
    CObjDirEnum hosts = directory->EnumHosts();
    for (uint32_t hostId = 0; hosts.Next(hostId);) {
        CObjDirIterator objects = directory->EnumObjects(hostId, OT_STUDIO);
        for (HNetObj studio; objects.Next(studio);)
            studios.emplace_back(studio);
    }
    return studios;
}

// The proxy of another hub's line manager, or null for this hub's own.
CLineManagerProxy* FarLineManager(const HNetObj& object) {
    const HLineManagerProxy far(object);
    return far.IsValid() ? static_cast<CLineManagerProxy*>(far.GetBody()) : nullptr;
}

// Another hub's line manager is asked for its numbers.
bool AskFarLineManager(const HNetObj& object) {
    CLineManagerProxy* far = FarLineManager(object);
    return far == nullptr || far->FetchNumbers();
}

}  // namespace

CProxyHelperLM::CProxyHelperLM() : CProxyHelperBindDispatcher(&AskFarLineManager) {}

HNetObj CProxyHelperLM::Create(uint32_t objectType) {
    return CreateProxyOfType(kTrace, OT_LINE_MANAGER, objectType, &MakeProxy<HLineManagerProxy>);
}

void CProxyHelperLM::Destroy(HNetObj object) { DestroyProxyOfType(kTrace, OT_LINE_MANAGER, std::move(object)); }

bool CProxyHelperLM::NeedsFarAnswer(const HNetObj& object) const { return FarLineManager(object) != nullptr; }

void CProxyHelperLM::DoBind(HNetObj object) {
    TRACE_INFO("CProxyHelperLM::Bind!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_LINE_MANAGER);
    const HLineManagerBase lineManager(object);
    CLineManagerGroup* group = HubLineManagerGroup();
    // A line manager of another hub only joins the group, with the numbers its hub answered; a
    // hub with no group yet binds it when the group is made.
    if (CLineManagerProxy* far = FarLineManager(object)) {
        if (group != nullptr)
            far->MapFetchedNumbers(*group);
        return;
    }
    if (group != nullptr)
        lineManager.Bind(group);
    if (!object.IsLocal())
        return;
    // This hub's own line manager gets every studio. The studios are collected under the read
    // lock and bound after it, so that the line manager never runs under the directory lock.
    const std::vector<HStudioBase> studios = KnownStudios();
    CCallHandlingAccess application;
    if (!application || !application->HasLineManager())
        return;
    for (const HStudioBase& studio : studios)
        application->BindStudio(studio);
}

void CProxyHelperLM::DoUnbind(HNetObj object) {
    TRACE_INFO("CProxyHelperLM::Unbind!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_LINE_MANAGER);
    if (CLineManagerGroup* group = HubLineManagerGroup())
        HLineManagerBase(object).Unbind(group);
}
