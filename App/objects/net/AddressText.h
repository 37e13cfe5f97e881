// Address texts shared by the datagram and TCP address classes: the
// dotted-quad test and the port after a ':'.
#pragma once

#include <cstdint>

// The length limit of a host name in an address text: names of this many
// characters or more are refused without a lookup.
inline constexpr int kMaxHostNameLength = 80;

// The address in host order when text (up to its end or a ':') is a dotted
// quad of four numbers 0 to 255; 0 when it is not.
[[nodiscard]] uint32_t ParseDottedQuad(const char* text);

// The port of an address text: the decimal number after its ':', or
// defaultPort when there is no ':'. False when the text after the ':' is not
// a number from 0 to 65535.
[[nodiscard]] bool ParseAddressPort(const char* text, uint16_t defaultPort, uint16_t* port);

// Copies the host part of an address text (up to the ':' or the end) into
// name, which holds kMaxHostNameLength bytes. False for an empty name or one
// of kMaxHostNameLength characters or more.
[[nodiscard]] bool CopyAddressHostName(const char* text, char* name);

// What the loopback host name "localhost" stands for in an address text.
enum class LoopbackMeaning { OwnHostAddress, LoopbackAddress };

// This machine's first address (its own name looked up), in host order.
[[nodiscard]] bool ResolveOwnHostAddress(uint32_t* address);

// Reads an address text "host[:port]": the port as ParseAddressPort reads it
// (port 0 refused), then a dotted quad, or the loopback name, or a host name
// looked up. 0 with address (host order) and port set, or -1.
[[nodiscard]] int ParseAddressText(const char* text, uint16_t defaultPort, LoopbackMeaning loopback, uint32_t* address,
                                   uint16_t* port);
