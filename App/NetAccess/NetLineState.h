// The states of a network line (an ISDN B-channel or a simulated line), as the line reports them
// and call handling acts on them.
#pragma once

#include <cstdint>

namespace net_line_state {
inline constexpr std::int32_t kUnknown = 0;
inline constexpr std::int32_t kNotReady = 1;
inline constexpr std::int32_t kSpidPending = 2;
inline constexpr std::int32_t kIdle = 3;
inline constexpr std::int32_t kInRinging = 4;
inline constexpr std::int32_t kAccept = 5;
inline constexpr std::int32_t kConnected = 6;
inline constexpr std::int32_t kDisconnecting = 7;
inline constexpr std::int32_t kSeizePending = 8;
inline constexpr std::int32_t kSeized = 9;
inline constexpr std::int32_t kProceeding = 10;
inline constexpr std::int32_t kOutRinging = 11;
inline constexpr std::int32_t kSuspending = 12;
inline constexpr std::int32_t kResuming = 13;
inline constexpr std::int32_t kFarEndBusy = 14;
}  // namespace net_line_state
