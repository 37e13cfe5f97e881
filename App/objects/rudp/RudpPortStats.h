// CRudpPortStats: the statistics block of one R/UDP endpoint, and the
// process-wide port list of the live blocks that the console's "RUDPStats"
// and "RUDPStatsReset" commands show and reset.
//
// Threading: any thread may count; each block has its own lock, taken for
// every update and for a snapshot. The port-list lock is taken for joining,
// leaving, enumeration and reset, and the enumeration callback runs inside it
// (so it must not construct or destroy an endpoint). A block joins the list
// when constructed and leaves it when destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/CritSect.h"

// The counters, in the order the console shows them: twenty error counters,
// five receive counters, four send counters.
enum class RudpCounter : uint32_t {
    // Errors.
    MessageExchange,     // "MsgExch": no pending slot could be had
    GetTransactionId,    // "GetTID": the slot could not be armed
    RequestSend,         // "L2Send": the acknowledged send of a request failed
    ResultSend,          // "L2SdRes": the acknowledged send of a reply failed
    ResultWait,          // "L2WtRes": no reply within the time-out
    AckError,            // "ACKErr": an acknowledgement read gave no bytes or failed
    AckSize,             // "ACKSize": an acknowledgement of a length other than 8
    BadAddress,          // "BadAddr": an acknowledgement from another address or port
    BadTransactionId,    // "BadTID": an acknowledgement for another transaction
    BadVersion,          // "BadVer": an acknowledgement of another protocol version
    NotAck,              // "NotACK": a packet in the acknowledgement wait that was no acknowledgement
    TooSmall,            // "2Small": a datagram shorter than its header
    AckSend,             // "SendACK": an acknowledgement that could not be sent whole
    SendError,           // "SendErr": a failed SendTo
    ReadError,           // "ReadErr": a failed datagram receive
    WriteError,          // "WrErr": a short or failed datagram send
    AckWaitError,        // "Wt4ACK": a socket wait error in the acknowledgement wait
    MessageWaitTimeout,  // "WtMsgTm": a message wait whose time ran out
    ReadWaitError,       // "Wt4Read": a socket wait error in the message wait
    ReadWaitTimeout,     // "WtRdTm": a message wait that timed out in the socket wait
    // Received.
    ResultReceived,     // "L2Res": replies received for requests
    AckReceived,        // "ACK": "A" acknowledgements received
    NackReceived,       // "NACK": "N" acknowledgements received
    MessageReceived,    // "RcvMsg": datagrams delivered
    DuplicateReceived,  // "RcvDup": duplicates dropped
    // Sent.
    ResultSent,  // "L2Res": replies sent and acknowledged
    AckSent,     // "ACK": acknowledgements sent
    SendOk,      // "SendOK": successful SendTo calls
    PacketSent,  // "PktSent": transmissions of acknowledged datagrams
};

inline constexpr size_t kRudpCounterCount = static_cast<size_t>(RudpCounter::PacketSent) + 1;
inline constexpr size_t kRudpErrorCounterCount = 20;
inline constexpr size_t kRudpReceiveCounterCount = 5;
// Transmissions by try: 0, 1, 2, 3, 4, and 5 or later.
inline constexpr size_t kRudpRetrySlots = 6;
inline constexpr size_t kRudpMaxPortNameLength = 31;

// The label the console shows for a counter.
[[nodiscard]] const char* RudpCounterLabel(RudpCounter counter);

// An address and port that an error was last seen with.
struct RudpErrorHost {
    uint32_t m_nAddress = 0;
    uint16_t m_nPort = 0;
};

// The values of one block at one moment.
struct RudpPortCounters {
    uint32_t m_counters[kRudpCounterCount] = {};
    uint32_t m_byRetry[kRudpRetrySlots] = {};
    // "To": the destination of the last WrErr, Wt4ACK, SendACK, L2Send,
    // L2WtRes or L2SdRes. "From": the sender of the last ACKErr, ACKSize,
    // BadAddr, BadTID, BadVer, NotACK, NACK or 2Small.
    RudpErrorHost m_to;
    RudpErrorHost m_from;

    [[nodiscard]] uint32_t operator[](RudpCounter counter) const { return m_counters[static_cast<size_t>(counter)]; }
};

class CRudpPortStats {
public:
    // Joins the port list under the name (cut to 31 characters).
    explicit CRudpPortStats(const char* name);
    // Leaves the port list.
    ~CRudpPortStats();
    CRudpPortStats(const CRudpPortStats&) = delete;
    CRudpPortStats& operator=(const CRudpPortStats&) = delete;

    [[nodiscard]] const char* GetName() const { return m_name; }

    void Count(RudpCounter counter);
    // Counts and records the host as the error host of the counter's kind
    // ("To" or "From"); counters of neither kind just count.
    void Count(RudpCounter counter, uint32_t address, uint16_t port);
    // Counts one transmission of an acknowledged datagram ("PktSent") and
    // files it under its try (0 up) in the retry histogram.
    void CountTransmission(uint32_t tryIndex);
    // Clears every counter and both error hosts; keeps the name.
    void Reset();
    [[nodiscard]] RudpPortCounters Snapshot() const;

private:
    friend class CRudpPortList;

    char m_name[kRudpMaxPortNameLength + 1] = {};
    mutable CCritSect m_lock;
    RudpPortCounters m_values;          // guarded by m_lock
    CRudpPortStats* m_pNext = nullptr;  // guarded by the port-list lock
};

// Called for each block: the block, its position from 0, the number of blocks
// and the caller's context.
using RudpPortCallback = void (*)(const CRudpPortStats& stats, int position, int count, void* context);

// Calls back for every block in order of construction when index is
// negative, else only for the block at that position; all under the list lock.
void RudpForEachPort(RudpPortCallback callback, void* context, int index);
// Resets every block under the list lock.
void RudpResetAllPortStats();
[[nodiscard]] int RudpGetPortCount();
