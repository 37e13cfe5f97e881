// The NetAccess board library as the hub calls it: the boards listed among
// the device names, adapters and channels opened by bus type and board
// number, reset and image download, 512-byte control writes and reads, and
// the crash data that carries the board's revision text. The boards behind it
// are the simulated ones of SimNetwork.h.
//
// Threading: every call may be made from any thread. A control read blocks
// until an event arrives for the board, the read time-out passes (result
// kNaiTimeout) or the handle is closed (kNaiInvalidHandle), so closing a
// channel wakes a thread blocked in a read on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using NaiHandle = std::intptr_t;
// What the open calls return on failure.
inline constexpr NaiHandle kNaiFailedHandle = -1;

// Results.
inline constexpr std::uint32_t kNaiSuccess = 0;
inline constexpr std::uint32_t kNaiImageMissing = 2;
inline constexpr std::uint32_t kNaiFolderMissing = 3;
inline constexpr std::uint32_t kNaiInvalidHandle = 6;
inline constexpr std::uint32_t kNaiTimeout = 258;

// Size of every control message.
inline constexpr std::uint32_t kNaiMessageSize = 512;
// Size of the crash data block; the revision text starts it.
inline constexpr std::uint32_t kNaiCrashDataSize = 512;

// Every device name of the system, the boards' among them
// ("naidrv<n>,<bus type>,<board number>", both numbers two hex digits).
std::vector<std::string> NaiListDeviceNames();
// Why boards that the system is set up with are missing from the device
// names (their driver could not start them); empty when none is missing.
std::string NaiListFailure();

NaiHandle NaiOpenAdapter(std::uint32_t busType, std::uint32_t boardNumber);
NaiHandle NaiOpenChannel(std::uint32_t busType, std::uint32_t boardNumber, std::uint32_t port);
void NaiCloseAdapter(NaiHandle handle);
void NaiCloseChannel(NaiHandle handle);
std::uint32_t NaiResetAdapter(NaiHandle handle);
// Loads the board image from imagePath (a path of this system): 0, or
// kNaiImageMissing / kNaiFolderMissing.
std::uint32_t NaiDownLoadAdapter(NaiHandle handle, const char* imagePath);
// Writes one 512-byte command.
std::uint32_t NaiControlWrite(NaiHandle handle, const std::uint8_t* message);
// Reads one 512-byte event into message.
std::uint32_t NaiControlRead(NaiHandle handle, std::uint8_t* message);
// Fills data (kNaiCrashDataSize bytes) with the board's crash data; 0 on
// success, a positive code when there is none.
std::int32_t NaiReadCrashData(NaiHandle handle, std::uint8_t* data);

}  // namespace platform
