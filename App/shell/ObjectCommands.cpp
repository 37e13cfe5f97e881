// The console's object commands: the live reference-counted objects and the
// phone-line proxy counters.
#include <cstdio>
#include <string>
#include <vector>

#include "objects/directory/NetObj.h"
#include "objects/directory/RefCount.h"
#include "objects/interfaces/PhoneLineProxyCounters.h"
#include "shell/CommandList.h"

namespace {

// The type value indexes the table directly. A value past the nine names, such as 9, gives "?".
const char* TypeName(uint32_t type) {
    static const char* const kNames[] = {
        "OT_INVALID",    "OT_OBJECT_DIRECTORY", "OT_LINE_MANAGER",        "OT_STUDIO", "OT_PHONE_LINE", "OT_APP_DIR",
        "OT_DIR_DEVICE", "OT_STORAGE_MANAGER",  "OT_REMOTE_CONN_MANAGER",
    };
    return type < std::size(kNames) ? kNames[type] : "?";
}

// Builds one line per object: address, reference count and class name, plus host id, type, index
// and previous index for a CNetObj. snprintf cuts anything longer than the 256-byte buffer.
std::string DescribeObject(CRefCount& object) {
    char line[256];
    const auto address = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&object));
    // The cast is attempted only after IsKindOf agrees. A failing dynamic_cast also yields null,
    // and the object then gets the "Not a CNetObj" form.
    const auto* netObject = object.IsKindOf("CNetObj") ? dynamic_cast<const CNetObj*>(&object) : nullptr;
    if (netObject == nullptr) {
        std::snprintf(line, sizeof line, "0x%8.8llX[%d]: %s (Not a CNetObj)\n", address,
                      static_cast<int>(object.GetRefCount()), object.GetClassName());
        return line;
    }
    std::snprintf(line, sizeof line, "0x%8.8llX[%d]: %s (%X,%s,%d,%d)\n", address,
                  static_cast<int>(object.GetRefCount()), object.GetClassName(), netObject->GetHostId(),
                  TypeName(netObject->GetObjType()), static_cast<int>(netObject->GetIndex()),
                  static_cast<int>(netObject->GetPrevIndex()));
    return line;
}

// The lines are made under the object-list lock and written after it, so a
// slow console never holds the list; the newest object comes first.
bool RefDumpCommand(ICommandContext&, CCommandOutput& output, const CCommandArg*, uint32_t) {
    std::vector<std::string> lines;
    CRefCount::LockObjectList();
    // The lines are stored in list order, so the reverse walk below is what sets the printed
    // order.
    for (CRefCount* object = CRefCount::GetFirstObject(); object != nullptr; object = CRefCount::GetNextObject(object))
        lines.push_back(DescribeObject(*object));
    CRefCount::UnlockObjectList();
    (void)output.Puts(
        "CRefCount Object Dump\n--------------------------------------\n"
        "Addr: Name (host,type,id,prev_id)\n--------------------------------------\n");
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        (void)output.Puts(line->c_str());
    return true;
}

// The two counters are read one after the other, not together. If proxies come and go between the
// reads, the difference is only approximate.
bool ProxyCountCommand(ICommandContext&, CCommandOutput& output, const CCommandArg*, uint32_t) {
    (void)output.Printf("CPhoneLineProxy objects created:%d\n", static_cast<int>(GetPhoneLineProxiesCreated()));
    (void)output.Printf("CPhoneLineProxy objects deleted:%d\n", static_cast<int>(GetPhoneLineProxiesReleased()));
    return true;
}

CConsoleCommand g_refDump(HubCommandList(), RefDumpCommand, "ref_dump", "ref_dump", "Dump ref objects");
CConsoleCommand g_proxyCount(HubCommandList(), ProxyCountCommand, "proxycount", "proxycount",
                             "Count the number of CPhoneLineProxy objects created and deleted.");

}  // namespace
