// CProxyHelperPhoneLine: phone-line proxies, which lines are published, and the binding of lines.
#include "objects/proxies/ProxyHelperPhoneLine.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/interfaces/CallHandlingLink.h"
#include "objects/interfaces/HPhoneLine.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStudio.h"
#include "objects/interfaces/PhoneLineBase.h"
#include "objects/interfaces/StudioBase.h"
#include "objects/proxies/HPhoneLineProxy.h"
#include "objects/proxies/ProxyHelperBodies.h"

#include <utility>
#include <vector>

// Trace lines from this file are filed under the phone-line helper's own module.
TRACE_MODULE_OF(trace_modules::kProxyHelperPhoneLine);

namespace {

const ProxyHelperTrace kTrace{"CProxyHelperPhoneLine", trace_modules::kProxyHelperPhoneLine};

// Releases through a phone-line proxy handle, so that the release is counted.
void ReleasePhoneLineProxy(const HNetObj& object) {
    // Passed to DestroyProxyOfType as the release step, so the release goes through the phone-line
    // proxy handle.
    HPhoneLineProxy proxy(object);
    proxy.Release();
}

// A null handle or another hub's line answers false at once. The body is cast only after the
// HPhoneLine handle reports valid.
bool IsLocalInsideLine(const HNetObj& object) {
    if (!object.IsValid() || !object.IsLocal())
        return false;
    const HPhoneLine line(object);
    return line.IsValid() && static_cast<CPhoneLineBase*>(line.GetBody())->IsInsideLine();
}

bool HubHasLineManager() {
    // An application that cannot be reached answers false, the same as a hub without a line
    // manager.
    CCallHandlingAccess application;
    return application && application->HasLineManager();
}

// The studios of this hub.
std::vector<HStudio> LocalStudios() {
    std::vector<HStudio> studios;
    // The read lock lasts only for this function, so callers use the studios after it is released.
    CObjDirReadLock directory;
    if (!directory.IsValid())
        return studios;
    // Host id 0 is what this code uses to list this hub's studios.
    CObjDirIterator objects = directory->EnumObjects(0, OT_STUDIO);
    for (HNetObj studio; objects.Next(studio);)
        studios.emplace_back(studio);
    return studios;
}

}  // namespace

HNetObj CProxyHelperPhoneLine::Create(uint32_t objectType) {
    return CreateProxyOfType(kTrace, OT_PHONE_LINE, objectType, &MakeProxy<HPhoneLineProxy>);
}

void CProxyHelperPhoneLine::Destroy(HNetObj object) {
    DestroyProxyOfType(kTrace, OT_PHONE_LINE, std::move(object), &ReleasePhoneLineProxy);
}

bool CProxyHelperPhoneLine::IsPublished(HNetObj object) {
    // An invalid handle passes the assertion and is published whenever the hub has a line manager.
    TRACE_ASSERT(!object.IsValid() || object.GetType() == OT_PHONE_LINE);
    // Example: on a hub with a line manager, another hub's line gives true, while this hub's own
    // inside line gives false either way.
    if (IsLocalInsideLine(object))
        return false;
    return HubHasLineManager();
}

void CProxyHelperPhoneLine::DoBind(HNetObj object) {
    TRACE_INFO("CProxyHelperPhoneLine::Bind!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_PHONE_LINE);
    // Without an application or a line manager the line is left unbound here.
    CCallHandlingAccess application;
    if (application && application->HasLineManager())
        application->BindPhoneLine(HPhoneLineBase(object));
}

void CProxyHelperPhoneLine::DoUnbind(HNetObj object) {
    TRACE_INFO("CProxyHelperPhoneLine::Unbind!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_PHONE_LINE);
    // One handle is built and then used both by the line manager and by each studio.
    const HPhoneLineBase line(object);
    {
        // The block ends the application access before LocalStudios takes the directory read lock,
        // so the two are never held together.
        CCallHandlingAccess application;
        if (application && application->HasLineManager())
            application->UnbindPhoneLine(line);
    }
    // Every studio of this hub lets go of the line, whether it held it or not; the studios are
    // told after the read lock is released.
    for (const HStudio& studio : LocalStudios()) {
        // Handles that are no longer valid are skipped; the body is cast to CStudioBase only for
        // valid ones.
        if (studio.IsValid())
            static_cast<CStudioBase*>(studio.GetBody())->LMDropLine(line);
    }
}
