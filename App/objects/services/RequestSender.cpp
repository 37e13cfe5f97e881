// IsKnownSender: the sender check of the object services.
#include "objects/services/RequestSender.h"

#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/net/HostEndpoint.h"
#include "objects/net/OwnAddress.h"

namespace {

// Scans every type the directory enumerates for the host and compares each recorded endpoint's
// address with the datagram's source. A type without an endpoint is skipped, and a host with no
// types gives false.
bool IsAddressOfHost(const CGlobalObjDirectory& directory, uint32_t hostId, uint32_t sourceAddress) {
    CObjDirTypeEnum types = directory.EnumTypes(hostId);
    for (uint32_t type = 0; types.Next(type);) {
        const CHostEndpoint* endpoint = directory.GetAddress(hostId, type);
        if (endpoint != nullptr && endpoint->GetAddress() == sourceAddress)
            return true;
    }
    return false;
}

}  // namespace

// The checks run in a fixed order. A zero source address is refused first. This hub's own id is
// judged only by the machine's addresses. A host id of 0, or one without a name in the directory,
// is refused before its endpoints are scanned.
bool IsKnownSender(const CGlobalObjDirectory& directory, uint32_t hostId, uint32_t sourceAddress) {
    if (sourceAddress == 0)
        return false;
    if (hostId == GetHostId())
        return IsOwnAddress(sourceAddress);
    if (hostId == 0 || directory.GetHostName(hostId).IsEmpty())
        return false;
    return IsAddressOfHost(directory, hostId, sourceAddress);
}
