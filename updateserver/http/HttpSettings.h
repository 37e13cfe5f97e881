// What the template HTTP server can be set to: its port, its document root,
// and the limits on what one request may hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace updateserver {

struct HttpSettings {
    uint16_t port = 80;
    // The address to listen on, in host order; 0 for every address.
    uint32_t bindAddress = 0;
    // Where the pages lie in the archive ('/' separators; "" for its root).
    std::string documentRoot;
    // The longest request or header line, and the largest body taken.
    size_t lineLimit = 2048;
    size_t bodyLimit = 2048;
    size_t maxFormVariables = 128;
    size_t pathLimit = 128;
    size_t cookieLimit = 80;
    // A request with more header lines than this is not answered.
    size_t maxHeaderLines = 100;
    // Connections served at once; one address holds at most half of them, and
    // its connections beyond that wait their turn.
    size_t maxConnections = 256;
    // Connections accepted that wait for a place.
    size_t maxWaiting = 512;
    // A connection whose request has not arrived whole by then is closed.
    int readTimeoutMs = 5000;
    // A client that takes nothing for this long is dropped.
    int writeTimeoutMs = 5000;
};

}  // namespace updateserver
