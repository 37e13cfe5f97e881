// The known hubs and their studios, copied out of the object directory.
#include "directors/ap/APKnownHubs.h"

#include "objects/directory/ObjDirLock.h"

// The directory's read lock is held for the whole walk. An unavailable directory gives an empty
// list, and hubs without studios are still included.
std::vector<SKnownHub> CollectKnownHubs() {
    std::vector<SKnownHub> hubs;
    CObjDirReadLock directory;
    if (!directory.IsValid())
        return hubs;
    CObjDirEnum hosts = directory->EnumHosts();
    for (uint32_t hostId = 0; hosts.Next(hostId);) {
        SKnownHub hub;
        hub.hostId = hostId;
        hub.name = directory->GetHostName(hostId);
        CObjDirIterator iterator = directory->EnumObjects(hostId, OT_STUDIO);
        // Only objects that convert to a valid studio handle are kept.
        for (HNetObj studio; iterator.Next(studio);) {
            HStudioBase typed(studio);
            if (typed.IsValid())
                hub.studios.push_back(typed);
        }
        hubs.push_back(std::move(hub));
    }
    return hubs;
}
