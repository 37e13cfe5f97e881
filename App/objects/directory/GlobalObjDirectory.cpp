// CGlobalObjDirectory: registration, index assignment, lookups, hosts and their callbacks.
#include "objects/directory/GlobalObjDirectory.h"

#include "foundation/NoCase.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ProxyHelper.h"
#include "objects/net/HostEndpoint.h"
#include "objects/rudp/RudpHeardPeers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

TRACE_MODULE_OF(trace_modules::kGlobalObjDirectory);

namespace {

// Entries of the directory's maps are allocated in blocks of this many.
constexpr uint32_t kMapBlockSize = 10;
// Host callback texts are built in a buffer of this size, NUL included.
constexpr size_t kCallbackTextSize = 64;

// Created on the first GetInstance and deleted by DestroyInstance.
CGlobalObjDirectory* g_directory = nullptr;

// The index after last, from 1 up; an index past the largest one wraps to 1.
int32_t IndexAfter(int32_t last) {
    // Negative or zero input gives 1, and the largest index wraps to 1 instead of overflowing. For
    // example, 5 gives 6.
    if (last < 1 || last == std::numeric_limits<int32_t>::max())
        return 1;
    return last + 1;
}

// A table that holds many entries gets more buckets: four times its buckets' worth of entries
// makes it grow to about four times as many buckets (the bucket hash drops the key's low four
// bits, so consecutive indexes share a bucket sixteen at a time whatever the size).
template <class K, class V>
void GrowIfCrowded(THashMap<K, V>& map) {
    const uint32_t buckets = map.GetHashTableSize();
    // Worked example: 17 buckets and 69 entries is more than 68, so the map is asked for 69
    // buckets.
    if (map.GetCount() > 4 * buckets)
        map.InitHashTable(buckets * 4 + 1);
}

// The keys of a directory map, in the map's own iteration order.
template <class V>
std::vector<uint32_t> KeysOf(const THashMap<uint32_t, V>& map) {
    std::vector<uint32_t> keys;
    keys.reserve(map.GetCount());
    for (const auto& [key, value] : map)
        keys.push_back(key);
    return keys;
}

}  // namespace

// The objects of one host and type, with that host's service address for the type.
struct CGlobalObjDirectory::CObjectTable {
    // Keyed by object index. m_nLastIndex is the last index given out automatically, and the next
    // search starts after it.
    THashMap<int32_t, HNetObj> m_objects{kMapBlockSize};
    // Stays null until SetAddress runs for this host and type.
    std::unique_ptr<CHostEndpoint> m_pAddress;
    int32_t m_nLastIndex = 0;
};

// A type this hub serves: its port, its proxy helper and the listeners told of registrations.
struct CGlobalObjDirectory::CTypeRecord {
    // A port of 0 reads the same as an unserved type in GetServicePort.
    uint16_t m_nPort = 0;
    CProxyHelper* m_pHelper = nullptr;
    // RegisterService adds the helper here. RegisterObj and UnregisterObj call Bind or Unbind on
    // each listener.
    TList<CBindListener*> m_listeners;
};

CGlobalObjDirectory* CGlobalObjDirectory::GetInstance() {
    if (g_directory == nullptr) {
        g_directory = new CGlobalObjDirectory;
        TRACE_INFO("CGlobalObjDirectory: Constructor!\n");
    }
    return g_directory;
}

// Returns null when no directory exists yet, and never creates one.
CGlobalObjDirectory* CGlobalObjDirectory::PeekInstance() { return g_directory; }

void CGlobalObjDirectory::DestroyInstance() {
    if (g_directory == nullptr)
        return;
    TRACE_INFO("CGlobalObjDirectory: Destructor!\n");
    delete g_directory;
    // Cleared so that a later GetInstance builds a new directory.
    g_directory = nullptr;
}

CGlobalObjDirectory::CGlobalObjDirectory()
    : m_hostNames(kMapBlockSize), m_mostlyDead(kMapBlockSize), m_hosts(kMapBlockSize), m_localTypes(kMapBlockSize) {}

CGlobalObjDirectory::~CGlobalObjDirectory() {
    // The maps hold raw pointers to records, per-host type maps and tables, and this destructor
    // deletes each of them.
    for (const auto& [type, record] : m_localTypes)
        delete record;
    m_localTypes.RemoveAll();
    m_hostCallbacks.RemoveAll();
    for (const auto& [host, types] : m_hosts) {
        for (const auto& [type, table] : *types)
            delete table;
        delete types;
    }
    m_hosts.RemoveAll();
    m_mostlyDead.RemoveAll();
    m_hostNames.RemoveAll();
    // With every host gone, the learned peer addresses are emptied.
    RudpHeardPeers().SetLearned({});
}

// This hub's own id maps to 0, so host 0 in the maps is always this hub. If GetHostId() is 7,
// Local(7) is 0 and Local(3) is 3.
uint32_t CGlobalObjDirectory::Local(uint32_t hostId) { return hostId == GetHostId() ? 0 : hostId; }

uint32_t CGlobalObjDirectory::NextChangeNumber(uint32_t number) {
    ++number;
    // Skips 0 on wrap: 0xFFFFFFFF becomes 1.
    return number != 0 ? number : 1;
}

// Uses the host id as given. Callers must already have mapped this hub to 0.
CGlobalObjDirectory::CObjectTable* CGlobalObjDirectory::FindTable(uint32_t hostId, uint32_t objectType) const {
    CHostTypes* types = nullptr;
    if (!m_hosts.Lookup(hostId, types))
        return nullptr;
    CObjectTable* table = nullptr;
    return types->Lookup(objectType, table) ? table : nullptr;
}

CGlobalObjDirectory::CTypeRecord* CGlobalObjDirectory::FindTypeRecord(uint32_t objectType) const {
    CTypeRecord* record = nullptr;
    return m_localTypes.Lookup(objectType, record) ? record : nullptr;
}

void CGlobalObjDirectory::NotifyHost(uint32_t hostId, const char* text) const {
    RunHostCallbacks(Local(hostId), text, HostEvent::Announced);
}

void CGlobalObjDirectory::RunHostCallbacks(uint32_t hostId, const char* text, HostEvent event) const {
    const CRefString name = GetHostName(hostId);
    char line[kCallbackTextSize];
    // A null text prints as empty. Lines longer than 63 characters are cut by snprintf.
    std::snprintf(line, sizeof line, "%s (%s)", static_cast<const char*>(name), text != nullptr ? text : "");
    TList<ObjDirHostCallback>::Position position = nullptr;
    ObjDirHostCallback callback = nullptr;
    // Each callback runs in the order it was added, with the same line and event.
    for (bool more = m_hostCallbacks.GetFirst(position, callback); more;
         more = m_hostCallbacks.GetNext(position, callback))
        callback(*this, hostId, line, event);
}

uint16_t CGlobalObjDirectory::GetServicePort(uint32_t objectType) const {
    const CTypeRecord* record = FindTypeRecord(objectType);
    return record != nullptr ? record->m_nPort : 0;
}

CProxyHelper* CGlobalObjDirectory::GetProxyHelper(uint32_t objectType) const {
    const CTypeRecord* record = FindTypeRecord(objectType);
    return record != nullptr ? record->m_pHelper : nullptr;
}

int32_t CGlobalObjDirectory::CountObjects(uint32_t hostId, uint32_t objectType) const {
    const CObjectTable* table = FindTable(hostId, objectType);
    return table != nullptr ? static_cast<int32_t>(table->m_objects.GetCount()) : 0;
}

const CHostEndpoint* CGlobalObjDirectory::GetAddress(uint32_t hostId, uint32_t objectType) const {
    const CObjectTable* table = FindTable(hostId, objectType);
    return table != nullptr ? table->m_pAddress.get() : nullptr;
}

HNetObj CGlobalObjDirectory::FindObject(uint32_t hostId, uint32_t objectType, int32_t index) const {
    // Applies Local, so either 0 or this hub's own id finds local objects. A missing table or
    // index gives an empty handle.
    const CObjectTable* table = FindTable(Local(hostId), objectType);
    HNetObj object;
    if (table != nullptr)
        table->m_objects.Lookup(index, object);
    return object;
}

HNetObj CGlobalObjDirectory::FindFirstObject(uint32_t hostId, uint32_t objectType) const {
    const CObjectTable* table = FindTable(Local(hostId), objectType);
    if (table == nullptr)
        return HNetObj();
    // Returns the first valid object in map iteration order, not necessarily the lowest index.
    for (const auto& [index, object] : table->m_objects) {
        if (object.IsValid())
            return object;
    }
    return HNetObj();
}

HNetObj CGlobalObjDirectory::FindAnyObject(uint32_t objectType) const {
    // This hub's own object answers without a far hub that may be restarting or gone.
    HNetObj own = FindFirstObject(0, objectType);
    if (own.IsValid())
        return own;
    // Host 0 may also appear in m_hosts. Visiting it again only repeats a search that already
    // failed.
    for (const auto& [host, types] : m_hosts) {
        HNetObj object = FindFirstObject(host, objectType);
        if (object.IsValid())
            return object;
    }
    return HNetObj();
}

CObjDirEnum CGlobalObjDirectory::EnumHosts() const { return CObjDirEnum(KeysOf(m_hosts)); }

CObjDirTypeEnum CGlobalObjDirectory::EnumTypes(uint32_t hostId) const {
    // For host 0 this lists the types this hub serves, from m_localTypes, not the types filed
    // under m_hosts[0].
    if (hostId == 0)
        return CObjDirTypeEnum(KeysOf(m_localTypes));
    CHostTypes* hostTypes = nullptr;
    if (!m_hosts.Lookup(hostId, hostTypes))
        return CObjDirTypeEnum();
    return CObjDirTypeEnum(KeysOf(*hostTypes));
}

CObjDirIterator CGlobalObjDirectory::EnumObjects(uint32_t hostId, uint32_t objectType) const {
    const CObjectTable* table = FindTable(hostId, objectType);
    if (table == nullptr)
        return CObjDirIterator();
    // Copies a snapshot of the objects. DropObjectsOfHost depends on this, because it empties the
    // table before walking the copy.
    std::vector<HNetObj> objects;
    objects.reserve(table->m_objects.GetCount());
    for (const auto& [index, object] : table->m_objects)
        objects.push_back(object);
    return CObjDirIterator(std::move(objects));
}

uint32_t CGlobalObjDirectory::FindHostByName(const char* name) const {
    if (name == nullptr)
        return kNoHost;
    // Compares case-insensitively and returns the first match in map order. Both a null name and
    // no match give kNoHost.
    for (const auto& [host, hostName] : m_hostNames) {
        if (EqualsNoCase(hostName, name))
            return host;
    }
    return kNoHost;
}

CRefString CGlobalObjDirectory::GetHostName(uint32_t hostId) const {
    CRefString name;
    // An unknown host leaves the name default-constructed.
    m_hostNames.Lookup(hostId, name);
    return name;
}

void CGlobalObjDirectory::TellListeners(uint32_t objectType, const HNetObj& object,
                                        void (CBindListener::*notice)(HNetObj)) const {
    const CTypeRecord* record = FindTypeRecord(objectType);
    // Types this hub does not serve have no listeners to tell.
    if (record == nullptr)
        return;
    TList<CBindListener*>::Position position = nullptr;
    CBindListener* listener = nullptr;
    for (bool more = record->m_listeners.GetFirst(position, listener); more;
         more = record->m_listeners.GetNext(position, listener))
        (listener->*notice)(object);
}

bool CGlobalObjDirectory::IsPublished(uint32_t objectType, const HNetObj& object) const {
    CProxyHelper* helper = GetProxyHelper(objectType);
    return helper != nullptr && helper->IsPublished(object);
}

CGlobalObjDirectory::CObjectTable* CGlobalObjDirectory::TableOf(uint32_t hostId, uint32_t objectType, bool& created) {
    // operator[] inserts a null entry for a new host. The type map and the table are created below
    // when missing, and created tells the caller whether the table is new.
    CHostTypes*& types = m_hosts[hostId];
    GrowIfCrowded(m_hosts);
    if (types == nullptr)
        types = new CHostTypes(kMapBlockSize);
    CObjectTable*& table = (*types)[objectType];
    created = table == nullptr;
    if (created)
        table = new CObjectTable;
    return table;
}

bool CGlobalObjDirectory::RegisterObj(const HNetObj& object, uint32_t hostId) {
    if (!object.IsValid()) {
        TRACE_ASSERT(object.IsValid());
        return false;
    }
    const uint32_t host = Local(hostId);
    const uint32_t type = object.GetType();
    bool created = false;
    // The host id is mapped first, so local objects always land under host 0.
    CObjectTable* table = TableOf(host, type, created);
    // A local object needs its type's service first, or no other hub can reach it.
    if (created && host == 0)
        TRACE_ASSERT(GetServicePort(type) != 0);
    int32_t index = object.GetIndex();
    // A negative index means unassigned. For example, with last index 3 and indexes 4 and 5 taken,
    // the object gets 6, and that becomes the new last index.
    if (index < 0) {
        index = IndexAfter(table->m_nLastIndex);
        while (table->m_objects.Contains(index))
            index = IndexAfter(index);
        table->m_nLastIndex = index;
        object.SetIndex(index);
    }
    // SetAt replaces whatever object was already filed at this index.
    table->m_objects.SetAt(index, object);
    GrowIfCrowded(table->m_objects);
    TRACE_INFO("DIR::RegisterObj: [%d,%d,%d]\n", object.GetHost(), type, index);
    // The config number changes only for local, published objects. The object change number below
    // changes on every registration.
    if (host == 0 && IsPublished(type, object))
        m_nConfigNumber = NextChangeNumber(m_nConfigNumber);
    m_nObjectChangeNumber = NextChangeNumber(m_nObjectChangeNumber);
    // Listeners are told after filing, so they can already find the object.
    TellListeners(type, object, &CBindListener::Bind);
    return true;
}

bool CGlobalObjDirectory::UnregisterObj(const HNetObj& object) {
    if (!object.IsValid()) {
        TRACE_ASSERT(object.IsValid());
        return false;
    }
    const uint32_t host = object.GetHost();
    const uint32_t type = object.GetType();
    CObjectTable* table = FindTable(host, type);
    // An object with no index cannot be filed, so it cannot be unregistered.
    if (table == nullptr || object.GetIndex() < 0)
        return false;
    // Only the object itself leaves; another object filed at its old index stays.
    HNetObj filed;
    if (!table->m_objects.Lookup(object.GetIndex(), filed) || filed != object)
        return false;
    // Listeners are told before removal, while the object can still be found.
    TellListeners(type, object, &CBindListener::Unbind);
    table->m_objects.RemoveKey(object.GetIndex());
    if (host == 0 && IsPublished(type, object))
        m_nConfigNumber = NextChangeNumber(m_nConfigNumber);
    m_nObjectChangeNumber = NextChangeNumber(m_nObjectChangeNumber);
    return true;
}

bool CGlobalObjDirectory::UnregisterObjAt(uint32_t hostId, uint32_t objectType, int32_t index) {
    const HNetObj object = FindObject(hostId, objectType, index);
    return object.IsValid() && UnregisterObj(object);
}

HNetObj CGlobalObjDirectory::ResolveObject(uint32_t hostId, uint32_t objectType, int32_t index) {
    // An object already filed wins. Otherwise a proxy is forced into place.
    HNetObj object = FindObject(hostId, objectType, index);
    if (object.IsValid())
        return object;
    return CreateProxy(hostId, objectType, index, true);
}

HNetObj CGlobalObjDirectory::CreateProxy(uint32_t hostId, uint32_t objectType, int32_t index, bool force) {
    CProxyHelper* helper = GetProxyHelper(objectType);
    if (helper == nullptr)
        return HNetObj();
    // Without force, the helper's IsPublished on an empty handle decides whether any proxy is
    // made.
    if (!force && !helper->IsPublished(HNetObj()))
        return HNetObj();
    HNetObj proxy = helper->Create(objectType);
    if (!proxy.IsValid())
        return HNetObj();
    const uint32_t host = Local(hostId);
    // Clears the slot first so the new proxy takes exactly this index. Having the index set also
    // keeps RegisterObj from choosing another one.
    UnregisterObjAt(host, objectType, index);
    proxy.SetHostId(host);
    proxy.SetIndex(index);
    return RegisterObj(proxy, host) ? proxy : HNetObj();
}

void CGlobalObjDirectory::UnregisterHost(uint32_t hostId) {
    TRACE_INFO("CGlobalObjDirectory::UnregisterHost(%d)\n", hostId);
    // The callbacks run before the name is removed, so their line still shows it. For host 0 only
    // the callbacks run, and this hub's own data stays.
    RunHostCallbacks(hostId, nullptr, HostEvent::Gone);
    if (hostId == 0)
        return;
    DropObjectsOfHost(hostId);
    m_hostNames.RemoveKey(hostId);
    m_mostlyDead.RemoveKey(hostId);
    CHostTypes* types = nullptr;
    if (!m_hosts.Lookup(hostId, types))
        return;
    for (const auto& [type, table] : *types)
        delete table;
    delete types;
    m_hosts.RemoveKey(hostId);
    // The learned peer addresses are rebuilt without this host.
    TellLearnedAddresses();
}

void CGlobalObjDirectory::DropObjectsOfHost(uint32_t hostId) {
    CHostTypes* types = nullptr;
    if (!m_hosts.Lookup(hostId, types))
        return;
    for (const auto& [type, table] : *types) {
        CProxyHelper* helper = GetProxyHelper(type);
        CObjDirIterator objects = EnumObjects(hostId, type);
        // Emptied before helpers run, so Unbind and Destroy cannot find the objects in the table.
        // Objects of types with no helper are only dropped from the table.
        table->m_objects.RemoveAll();
        for (HNetObj object; objects.Next(object);) {
            if (!object.IsValid())
                continue;
            // Marks each dropped object as unfiled before the helper sees it.
            object.SetIndex(CNetObj::kNoIndex);
            if (helper != nullptr) {
                helper->Unbind(object);
                helper->Destroy(object);
            }
        }
    }
}

void CGlobalObjDirectory::SetAddress(uint32_t hostId, uint32_t objectType, uint32_t address, uint16_t port) {
    bool created = false;
    // Creates the table if needed and replaces any earlier endpoint.
    CObjectTable* table = TableOf(Local(hostId), objectType, created);
    table->m_pAddress = std::make_unique<CHostEndpoint>(address, port);
    TellLearnedAddresses();
}

void CGlobalObjDirectory::TellLearnedAddresses() const {
    std::vector<uint32_t> addresses;
    for (const auto& [host, types] : m_hosts) {
        // Host 0 is this hub and is never reported. One host may contribute several addresses, one
        // per type.
        if (host == 0)
            continue;
        for (const auto& [type, table] : *types) {
            if (table->m_pAddress)
                addresses.push_back(table->m_pAddress->GetAddress());
        }
    }
    RudpHeardPeers().SetLearned(addresses);
}

void CGlobalObjDirectory::RegisterService(uint32_t objectType, CProxyHelper* helper, uint16_t port) {
    // Calling again for the same type replaces the helper and port.
    CTypeRecord*& record = m_localTypes[objectType];
    if (record == nullptr)
        record = new CTypeRecord;
    record->m_pHelper = helper;
    record->m_nPort = port;
    if (helper != nullptr)
        record->m_listeners.AddTailUnique(helper);
    // The config number changes on every call, even when nothing differs.
    m_nConfigNumber = NextChangeNumber(m_nConfigNumber);
}

void CGlobalObjDirectory::SetHostName(uint32_t hostId, const char* name) {
    const uint32_t host = Local(hostId);
    m_hostNames.SetAt(host, CRefString(name));
    // Only this hub's own name changes the config number.
    if (host == 0)
        m_nConfigNumber = NextChangeNumber(m_nConfigNumber);
}

bool CGlobalObjDirectory::IsHostMostlyDead(uint32_t hostId) const {
    uint8_t mark = 0;
    // Reads the id as given, while SetHostMostlyDead stores under Local(hostId). An unknown host
    // reads as not mostly dead.
    return m_mostlyDead.Lookup(hostId, mark) && mark != 0;
}

void CGlobalObjDirectory::SetHostMostlyDead(uint32_t hostId, bool mostlyDead) {
    m_mostlyDead.SetAt(Local(hostId), mostlyDead ? 1 : 0);
}

void CGlobalObjDirectory::AddHostCallback(ObjDirHostCallback callback) {
    // A null callback is ignored. AddTail allows duplicates, so a callback added twice runs twice.
    if (callback != nullptr)
        m_hostCallbacks.AddTail(callback);
}
