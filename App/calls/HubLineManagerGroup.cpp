// CHubLineManagerGroup: the number-to-line-managers map, its turn-taking seize and its binding.
#include "calls/HubLineManagerGroup.h"

#include "calls/PumpThread.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/directory/ProxyHelper.h"
#include "objects/interfaces/StudioBase.h"

#include <algorithm>
#include <mutex>

TRACE_MODULE_OF(trace_modules::kLineManagerGroup);

namespace {

// Guards the group's pointer and count, which studios change on the "CApplication" thread and
// the object layer reads from its threads.
std::mutex g_groupLock;
CHubLineManagerGroup* g_group = nullptr;
int32_t g_groupUsers = 0;

template <class Handle>
std::vector<Handle> ObjectsOfType(uint32_t objectType, bool localOnly) {
    std::vector<Handle> objects;
    CObjDirReadLock directory;
    TRACE_ASSERT(directory.IsValid());
    if (!directory.IsValid())
        return objects;
    CObjDirEnum hosts = directory->EnumHosts();
    for (uint32_t hostId = 0; hosts.Next(hostId);) {
        if (localOnly && hostId != 0)
            continue;
        CObjDirIterator iterator = directory->EnumObjects(hostId, objectType);
        for (HNetObj object; iterator.Next(object);)
            objects.emplace_back(object);
    }
    return objects;
}

CProxyHelper* LineManagerHelper() {
    CObjDirReadLock directory;
    return directory.IsValid() ? directory->GetProxyHelper(OT_LINE_MANAGER) : nullptr;
}

}  // namespace

CHubLineManagerGroup::CHubLineManagerGroup() {
    TRACE_INFO(">>CLineManagerGroup: Constructor!\n");
    // The line managers are collected under the read lock and bound after it, since a proxy's
    // bind asks its hub and must not hold the directory. Another hub's line manager is bound by
    // its proxy helper, on the pump once the group is in place, and asked again while that hub
    // does not answer (it may not know this hub yet).
    CProxyHelper* helper = LineManagerHelper();
    for (const HLineManagerBase& lineManager : ObjectsOfType<HLineManagerBase>(OT_LINE_MANAGER, false)) {
        TRACE_INFO("CLineManagerGroup: Constructor: Bind LM.\n");
        if (helper != nullptr && !lineManager.GetBody()->IsLocal())
            helper->Bind(HNetObj(lineManager));
        else
            lineManager.Bind(this);
    }
    TRACE_INFO("<<CLineManagerGroup: Constructor!\n");
}

CHubLineManagerGroup::~CHubLineManagerGroup() { TRACE_INFO("CLineManagerGroup: Destructor!\n"); }

HPhoneLineBase CHubLineManagerGroup::RequestSeizeLine(const CPhoneNumber& number, const HStudioBase& studio,
                                                      bool inside, int32_t position) {
    CHECK_ON_PUMP();
    const CRefString plain = number.GetPlain();
    TRACE_INFO("CLineManagerGroup::RequestSeizeLine: Num='%s'\n", static_cast<const char*>(plain));
    auto found = m_lineManagers.find(number);
    if (found == m_lineManagers.end() || found->second.empty()) {
        TRACE_INFO("CLineManagerGroup::RequestSeizeLine: Failed: No LM!\n");
        return HPhoneLineBase();
    }
    // The walk runs on a copy: a remote seize may let the group change under it.
    const std::vector<HLineManagerBase> lineManagers = found->second;
    HPhoneLineBase line;
    for (const HLineManagerBase& lineManager : lineManagers) {
        TRACE_INFO("CLineManagerGroup::RequestSeizeLine: Call LM!\n");
        line = lineManager.RequestSeizeLine(number, studio, inside, position);
        if (line.IsValid())
            break;
    }
    found = m_lineManagers.find(number);
    if (found != m_lineManagers.end() && found->second.size() > 1)
        std::rotate(found->second.begin(), found->second.begin() + 1, found->second.end());
    return line;
}

bool CHubLineManagerGroup::RequestAcceptLine(bool accept, const HPhoneLineBase& line, const HStudioBase& studio) {
    CHECK_ON_PUMP();
    if (!line.IsValid())
        return false;
    const HLineManagerBase lineManager = line.GetLineManager();
    if (!lineManager.IsValid())
        return false;
    return lineManager.RequestAcceptLine(accept, line, studio);
}

void CHubLineManagerGroup::RequestBusy(const CPhoneNumber& number, bool on) {
    CHECK_ON_PUMP();
    const CRefString plain = number.GetPlain();
    TRACE_INFO("CLineManagerGroup::RequestBusy: Num='%s'\n", static_cast<const char*>(plain));
    const auto found = m_lineManagers.find(number);
    if (found == m_lineManagers.end() || found->second.empty()) {
        TRACE_INFO("CLineManagerGroup::RequestBusy: Failed: No LM!\n");
        return;
    }
    const std::vector<HLineManagerBase> lineManagers = found->second;
    for (const HLineManagerBase& lineManager : lineManagers) {
        TRACE_INFO("CLineManagerGroup::RequestBusy: Call LM!\n");
        lineManager.RequestBusy(number, on);
    }
    TRACE_INFO("CLineManagerGroup::RequestBusy: Num='%s'\n", static_cast<const char*>(plain));
}

void CHubLineManagerGroup::MapLineManager(const CPhoneNumber& number, HLineManagerBase lineManager) {
    CHECK_ON_PUMP();
    const CRefString plain = number.GetPlain();
    TRACE_INFO("CLineManagerGroup::MapLineManager: Num='%s'\n", static_cast<const char*>(plain));
    if (lineManager.IsValid())
        AddUnique(m_lineManagers[number], lineManager);
}

void CHubLineManagerGroup::UnmapLineManager(HLineManagerBase lineManager) {
    CHECK_ON_PUMP();
    std::vector<CPhoneNumber> emptied;
    for (auto& [number, lineManagers] : m_lineManagers) {
        if (RemoveValue(lineManagers, lineManager) && lineManagers.empty())
            emptied.push_back(number);
    }
    for (const CPhoneNumber& number : emptied)
        m_lineManagers.erase(number);
    if (emptied.empty())
        return;
    // The studios are told after the directory's read lock is released.
    const std::vector<HStudioBase> studios = ObjectsOfType<HStudioBase>(OT_STUDIO, true);
    for (const CPhoneNumber& number : emptied) {
        for (const HStudioBase& studio : studios)
            studio.LMNotifyAvailableLineChange(number, 0, 0);
    }
}

std::vector<HLineManagerBase> CHubLineManagerGroup::GetLineManagers(const CPhoneNumber& number) const {
    const auto found = m_lineManagers.find(number);
    return found != m_lineManagers.end() ? found->second : std::vector<HLineManagerBase>();
}

CHubLineManagerGroup* TakeLineManagerGroup() {
    {
        std::lock_guard hold(g_groupLock);
        if (g_group != nullptr) {
            ++g_groupUsers;
            return g_group;
        }
    }
    // Made outside the lock: binding the line managers may reach other hubs.
    auto* group = new CHubLineManagerGroup();
    std::lock_guard hold(g_groupLock);
    if (g_group != nullptr) {
        delete group;
        ++g_groupUsers;
        return g_group;
    }
    g_group = group;
    g_groupUsers = 1;
    return g_group;
}

void ReleaseLineManagerGroup() {
    CHubLineManagerGroup* gone = nullptr;
    {
        std::lock_guard hold(g_groupLock);
        if (g_groupUsers <= 0)
            return;
        if (--g_groupUsers > 0)
            return;
        gone = std::exchange(g_group, nullptr);
    }
    delete gone;
}

CHubLineManagerGroup* GetHubLineManagerGroup() {
    std::lock_guard hold(g_groupLock);
    return g_group;
}
