// CObjDirectoryBase: the lookups of the global object directory and the host callbacks.
//
// Threading: lookups are const and are made under the directory's shared lock (CObjDirReadLock);
// everything that changes the directory is made under its exclusive lock (CObjDirWriteLock).
// Host id 0 stands for this hub; except where a comment says otherwise, this hub's own host id
// is treated as 0.
#pragma once

#include "foundation/RefString.h"
#include "objects/directory/HNetObj.h"
#include "objects/directory/ObjDirEnum.h"

#include <cstdint>

class CHostEndpoint;
class CObjDirectoryBase;
class CProxyHelper;

// What a host callback is told.
enum class HostEvent : uint8_t {
    Announced = 0,  // the host is new or its configuration changed
    Gone = 1,
};

// Called in list order on the thread that changed the directory, with its lock held. The text is
// the host's name followed by " (", the change's text and ")", at most 63 characters.
using ObjDirHostCallback = void (*)(const CObjDirectoryBase& directory, uint32_t hostId, const char* text,
                                    HostEvent event);

class CObjDirectoryBase {
public:
    // Runs the host callbacks for the host with HostEvent::Announced.
    virtual void NotifyHost(uint32_t hostId, const char* text) const = 0;
    virtual uint32_t GetObjectChangeNumber() const = 0;
    // Changes whenever what this hub publishes to other hubs changes; never 0 once changed.
    virtual uint32_t GetConfigNumber() const = 0;
    // This hub's service port for the type, 0 when it has none.
    virtual uint16_t GetServicePort(uint32_t objectType) const = 0;
    virtual CProxyHelper* GetProxyHelper(uint32_t objectType) const = 0;
    // The host id is taken as given (not translated).
    virtual int32_t CountObjects(uint32_t hostId, uint32_t objectType) const = 0;
    // The service address of that host and type, valid while the lock is held; null when
    // unknown. The host id is taken as given.
    virtual const CHostEndpoint* GetAddress(uint32_t hostId, uint32_t objectType) const = 0;
    virtual HNetObj FindObject(uint32_t hostId, uint32_t objectType, int32_t index) const = 0;
    virtual HNetObj FindFirstObject(uint32_t hostId, uint32_t objectType) const = 0;
    // The first object of the type on any host: this hub's own first, then the other hosts in
    // map order.
    virtual HNetObj FindAnyObject(uint32_t objectType) const = 0;
    virtual CObjDirEnum EnumHosts() const = 0;
    // Host id 0 (as given) enumerates the types this hub serves.
    virtual CObjDirTypeEnum EnumTypes(uint32_t hostId) const = 0;
    // The host id is taken as given.
    virtual CObjDirIterator EnumObjects(uint32_t hostId, uint32_t objectType) const = 0;
    // The host whose name matches without regard to case, or 0xFFFFFFFF.
    virtual uint32_t FindHostByName(const char* name) const = 0;
    // Empty when unknown; the host id is taken as given.
    virtual CRefString GetHostName(uint32_t hostId) const = 0;

protected:
    ~CObjDirectoryBase() = default;
};
