// CGlobalObjDirectory: the process-wide table of every network object this hub knows (its own
// under host 0 and the proxies of other hubs' objects), of the known hosts with their names,
// "mostly dead" marks and service addresses, and of the object types this hub serves.
//
// Threading: one directory exists per process, created by the service-port registry at start-up
// before other threads use it and destroyed at teardown after they have stopped. Every use goes
// through CObjDirReadLock (the const lookups) or CObjDirWriteLock (the changes); the lock is not
// re-entrant, so callbacks, listeners and proxy helpers called under it must not take it again.
// The directory holds one reference on every registered object.
#pragma once

#include "foundation/CountedEventLock.h"
#include "foundation/HashMap.h"
#include "foundation/List.h"
#include "objects/directory/ObjDirectoryBase.h"

#include <cstdint>
#include <memory>

class CBindListener;

class CGlobalObjDirectory : public CObjDirectoryBase {
public:
    static constexpr uint32_t kNoHost = 0xFFFFFFFF;

    // Creates the directory on first use.
    static CGlobalObjDirectory* GetInstance();
    // The directory, or null when there is none.
    static CGlobalObjDirectory* PeekInstance();
    static void DestroyInstance();

    CGlobalObjDirectory(const CGlobalObjDirectory&) = delete;
    CGlobalObjDirectory& operator=(const CGlobalObjDirectory&) = delete;
    virtual ~CGlobalObjDirectory();

    void NotifyHost(uint32_t hostId, const char* text) const override;
    uint32_t GetObjectChangeNumber() const override { return m_nObjectChangeNumber; }
    uint32_t GetConfigNumber() const override { return m_nConfigNumber; }
    uint16_t GetServicePort(uint32_t objectType) const override;
    CProxyHelper* GetProxyHelper(uint32_t objectType) const override;
    int32_t CountObjects(uint32_t hostId, uint32_t objectType) const override;
    const CHostEndpoint* GetAddress(uint32_t hostId, uint32_t objectType) const override;
    HNetObj FindObject(uint32_t hostId, uint32_t objectType, int32_t index) const override;
    HNetObj FindFirstObject(uint32_t hostId, uint32_t objectType) const override;
    HNetObj FindAnyObject(uint32_t objectType) const override;
    CObjDirEnum EnumHosts() const override;
    CObjDirTypeEnum EnumTypes(uint32_t hostId) const override;
    CObjDirIterator EnumObjects(uint32_t hostId, uint32_t objectType) const override;
    uint32_t FindHostByName(const char* name) const override;
    CRefString GetHostName(uint32_t hostId) const override;

    // Files the object under the host; an object without an index gets the type's next free one.
    [[nodiscard]] bool RegisterObj(const HNetObj& object, uint32_t hostId);
    // Removes the object from its host's table (its own host id, not translated); it keeps its
    // index. False when the object is not filed there.
    bool UnregisterObj(const HNetObj& object);
    // Removes whatever is registered at the reference; false when nothing is.
    bool UnregisterObjAt(uint32_t hostId, uint32_t objectType, int32_t index);
    // The object at the reference, or a new proxy for it made by the type's helper.
    HNetObj ResolveObject(uint32_t hostId, uint32_t objectType, int32_t index);
    // A new proxy registered at the reference; without force only for a published type.
    HNetObj CreateProxy(uint32_t hostId, uint32_t objectType, int32_t index, bool force);
    // Drops every object of the host (host 0 as given: only the callbacks run), and all else
    // the directory kept of it: its name, service addresses, mostly-dead mark and part taken.
    void UnregisterHost(uint32_t hostId);
    void SetAddress(uint32_t hostId, uint32_t objectType, uint32_t address, uint16_t port);
    // Records that this hub serves the type on the port, with the type's proxy helper (or none).
    void RegisterService(uint32_t objectType, CProxyHelper* helper, uint16_t port);
    void SetHostName(uint32_t hostId, const char* name);
    // The host id is taken as given.
    bool IsHostMostlyDead(uint32_t hostId) const;
    void SetHostMostlyDead(uint32_t hostId, bool mostlyDead);
    void AddHostCallback(ObjDirHostCallback callback);

    // The number after a configuration or object change number: never 0 once changed.
    static uint32_t NextChangeNumber(uint32_t number);

    // The directory's lock; taken only through CObjDirReadLock and CObjDirWriteLock.
    CCountedEventLock& GetLock() { return m_lock; }

private:
    struct CObjectTable;
    struct CTypeRecord;
    using CHostTypes = THashMap<uint32_t, CObjectTable*>;

    CGlobalObjDirectory();

    // This hub's own host id becomes 0.
    static uint32_t Local(uint32_t hostId);

    CObjectTable* FindTable(uint32_t hostId, uint32_t objectType) const;
    CTypeRecord* FindTypeRecord(uint32_t objectType) const;
    // The table of the host and type, made (with the host's type map) when absent.
    CObjectTable* TableOf(uint32_t hostId, uint32_t objectType, bool& created);
    bool IsPublished(uint32_t objectType, const HNetObj& object) const;
    // Tells every listener of the type, in list order.
    void TellListeners(uint32_t objectType, const HNetObj& object, void (CBindListener::*notice)(HNetObj)) const;
    void RunHostCallbacks(uint32_t hostId, const char* text, HostEvent event) const;
    void DropObjectsOfHost(uint32_t hostId);
    // Tells the transport the service addresses of the other hosts (CRudpHeardPeers), so that
    // what it keeps for them goes before what it keeps for strangers.
    void TellLearnedAddresses() const;

    CCountedEventLock m_lock;
    // The maps below are guarded by m_lock.
    THashMap<uint32_t, CRefString> m_hostNames;
    THashMap<uint32_t, uint8_t> m_mostlyDead;
    THashMap<uint32_t, CHostTypes*> m_hosts;
    THashMap<uint32_t, CTypeRecord*> m_localTypes;
    TList<ObjDirHostCallback> m_hostCallbacks;
    uint32_t m_nConfigNumber = 0;
    uint32_t m_nObjectChangeNumber = 0;
};
