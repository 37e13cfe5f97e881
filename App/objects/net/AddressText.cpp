// Address texts shared by the datagram and TCP address classes.
#include "objects/net/AddressText.h"

#include <cstring>

#include "platform/Socket.h"

namespace {

// The buffer size of this machine's name.
constexpr size_t kOwnHostNameSize = 257;
constexpr uint32_t kLoopbackAddress = 0x7F000001;

// ASCII comparison without regard to case, as host names compare.
bool SameHostName(const char* left, const char* right) {
    // Only the ASCII letters A to Z are folded; every other byte must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *left != '\0' && *right != '\0'; ++left, ++right) {
        if (lower(*left) != lower(*right))
            return false;
    }
    // The loop stops at the first terminator, so the two names are equal only if both end
    // together; "localhostx" therefore differs from "localhost".
    return *left == *right;
}

}  // namespace

// Reads up to the end of the text or its first ':'. Any fifth dot, non-digit or octet above 255
// gives 0, and so does a count of dots other than 3.
uint32_t ParseDottedQuad(const char* text) {
    uint32_t result = 0;
    uint32_t number = 0;
    int dots = 0;
    for (const char* p = text; *p != '\0' && *p != ':'; ++p) {
        if (*p == '.') {
            if (++dots > 3)
                return 0;
            result = (result << 8) | number;
            number = 0;
            continue;
        }
        if (*p < '0' || *p > '9')
            return 0;
        number = number * 10 + static_cast<uint32_t>(*p - '0');
        if (number > 255)
            return 0;
    }
    if (dots != 3)
        return 0;
    return (result << 8) | number;
}

// For "host:8080" the port is 8080, and "host" gives defaultPort. "host:" is refused. The check
// after each digit stops a long number such as 99999 before it can overflow. Port 0 passes here;
// ParseAddressText refuses it.
bool ParseAddressPort(const char* text, uint16_t defaultPort, uint16_t* port) {
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) {
        *port = defaultPort;
        return true;
    }
    uint32_t value = 0;
    const char* p = colon + 1;
    if (*p == '\0')
        return false;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > 0xFFFF)
            return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

bool CopyAddressHostName(const char* text, char* name) {
    const char* colon = std::strchr(text, ':');
    const size_t length = colon != nullptr ? static_cast<size_t>(colon - text) : std::strlen(text);
    // The name must be shorter than kMaxHostNameLength, so that its terminator still fits in the
    // buffer.
    if (length == 0 || length >= static_cast<size_t>(kMaxHostNameLength))
        return false;
    std::memcpy(name, text, length);
    name[length] = '\0';
    return true;
}

bool ResolveOwnHostAddress(uint32_t* address) {
    // The buffer is zeroed before OwnHostName fills it.
    char name[kOwnHostNameSize] = {};
    platform::HostLookup& lookup = platform::CurrentHostLookup();
    if (!lookup.OwnHostName(name, sizeof name))
        return false;
    return lookup.ResolveIPv4(name, address);
}

int ParseAddressText(const char* text, uint16_t defaultPort, LoopbackMeaning loopback, uint32_t* address,
                     uint16_t* port) {
    // The port is checked first, so a bad or zero port refuses the text even when its host part is
    // a valid dotted quad.
    if (text == nullptr || !ParseAddressPort(text, defaultPort, port) || *port == 0)
        return -1;
    *address = ParseDottedQuad(text);
    // A nonzero value means a dotted quad was read; 0 sends the text down the host-name path.
    if (*address != 0)
        return 0;
    char name[kMaxHostNameLength];
    if (!CopyAddressHostName(text, name))
        return -1;
    // "localhost", in any case, becomes either the loopback constant or this machine's own
    // looked-up address, as the caller's LoopbackMeaning chooses.
    if (SameHostName(name, "localhost")) {
        if (loopback == LoopbackMeaning::LoopbackAddress) {
            *address = kLoopbackAddress;
            return 0;
        }
        return ResolveOwnHostAddress(address) ? 0 : -1;
    }
    // Every other name goes to the platform's IPv4 lookup, whose failure is -1.
    return platform::CurrentHostLookup().ResolveIPv4(name, address) ? 0 : -1;
}
