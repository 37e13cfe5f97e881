// What the FTP server can be set to: its port and the limits that keep one
// client from holding it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/PlacesBeforeLogin.h"

namespace updateserver {

struct FtpSettings {
    uint16_t port = 21;
    // The address to listen on, in host order; 0 for every address.
    uint32_t bindAddress = 0;
    // A client that transfers nothing this long (whatever other commands it
    // sends) is sent the time-out reply and closed.
    int idleTimeoutMs = 600000;
    // A data connection that is not accepted, or takes no data, for this
    // long fails the transfer.
    int dataTimeoutMs = 30000;
    // A client that takes no replies for this long is closed.
    int replyTimeoutMs = 30000;
    // The places: when every one is held, a new connection is told so and
    // closed at once, unless a client gives way to it (see FtpServer).
    size_t maxClients = 64;

    // Places one address may hold: half of them, and as anyone may log in,
    // logged in or not, so that no stranger can take the server away from
    // the others.
    size_t PlacesPerAddress() const {
        return platform::PlacesBeforeLogin::HalfOf(static_cast<uint32_t>(std::min<size_t>(maxClients, UINT32_MAX)));
    }
};

}  // namespace updateserver
