// The error codes an R/UDP endpoint leaves as its last error (0 = none).
#pragma once

#include <cstdint>

inline constexpr uint32_t kRudpErrNone = 0;
// The receiver answered with a negative acknowledgement.
inline constexpr uint32_t kRudpErrRefused = 1000;
// No acknowledgement after the last try, or nothing received within the wait.
inline constexpr uint32_t kRudpErrTimeout = 1001;
// No datagram or record given, or an invalid send mode.
inline constexpr uint32_t kRudpErrNoData = 9000;
// An acknowledged send asked of an endpoint without a retry table.
inline constexpr uint32_t kRudpErrNoRetries = 9001;
// Level or kind not allowed, or an acknowledged send to a group address.
inline constexpr uint32_t kRudpErrNotAllowed = 9002;
// A received record format version other than the local one.
inline constexpr uint32_t kRudpErrRecordVersion = 9003;
// No buffer (not open), or the request does not fit it, or no datagram.
inline constexpr uint32_t kRudpErrNoBuffer = 9004;
// The message record does not fit the buffer.
inline constexpr uint32_t kRudpErrTooLarge = 9005;
// The endpoint is not set up for receiving.
inline constexpr uint32_t kRudpErrNotReceiving = 9006;
// Serialising wrote another number of bytes than the record's size.
inline constexpr uint32_t kRudpErrSerialize = 9007;
// Parsing consumed another number of bytes than the payload length.
inline constexpr uint32_t kRudpErrParse = 9008;
// The socket receive failed.
inline constexpr uint32_t kRudpErrReceive = 9009;
// The socket sent fewer bytes than the datagram length.
inline constexpr uint32_t kRudpErrShortSend = 9010;
// Waiting for an acknowledgement failed.
inline constexpr uint32_t kRudpErrAckWait = 9011;
// Waiting for a datagram failed.
inline constexpr uint32_t kRudpErrMessageWait = 9012;
// A request asked on a thread whose reply socket cannot be opened.
inline constexpr uint32_t kRudpErrNoReplyEndpoint = 9013;
// A wait ended because another socket the waiter also watches became readable.
inline constexpr uint32_t kRudpErrWokenElsewhere = 9014;
