// CRudpPortStats and the process-wide port list.
#include "objects/rudp/RudpPortStats.h"

#include <cstring>

namespace {

// Indexed by a counter's value, so the labels must follow the enum's order and count; "L2Res" and
// "ACK" each appear twice, once among the received counters and once among the sent ones.
constexpr const char* kLabels[kRudpCounterCount] = {
    "MsgExch", "GetTID", "L2Send",  "L2SdRes", "L2WtRes", "ACKErr", "ACKSize", "BadAddr", "BadTID",  "BadVer",
    "NotACK",  "2Small", "SendACK", "SendErr", "ReadErr", "WrErr",  "Wt4ACK",  "WtMsgTm", "Wt4Read", "WtRdTm",
    "L2Res",   "ACK",    "NACK",    "RcvMsg",  "RcvDup",  "L2Res",  "ACK",     "SendOK",  "PktSent",
};

// Which of a block's two error hosts a counter updates, if either.
enum class ErrorHostKind { None, To, From };

// Every counter has its own case, so a counter added to the enum must be placed here too; a value
// outside the enum falls through to None.
ErrorHostKind ErrorHostOf(RudpCounter counter) {
    switch (counter) {
    case RudpCounter::WriteError:
    case RudpCounter::AckWaitError:
    case RudpCounter::AckSend:
    case RudpCounter::RequestSend:
    case RudpCounter::ResultWait:
    case RudpCounter::ResultSend:
        return ErrorHostKind::To;
    case RudpCounter::AckError:
    case RudpCounter::AckSize:
    case RudpCounter::BadAddress:
    case RudpCounter::BadTransactionId:
    case RudpCounter::BadVersion:
    case RudpCounter::NotAck:
    case RudpCounter::NackReceived:
    case RudpCounter::TooSmall:
        return ErrorHostKind::From;
    case RudpCounter::MessageExchange:
    case RudpCounter::GetTransactionId:
    case RudpCounter::SendError:
    case RudpCounter::ReadError:
    case RudpCounter::MessageWaitTimeout:
    case RudpCounter::ReadWaitError:
    case RudpCounter::ReadWaitTimeout:
    case RudpCounter::ResultReceived:
    case RudpCounter::AckReceived:
    case RudpCounter::MessageReceived:
    case RudpCounter::DuplicateReceived:
    case RudpCounter::ResultSent:
    case RudpCounter::AckSent:
    case RudpCounter::SendOk:
    case RudpCounter::PacketSent:
        return ErrorHostKind::None;
    }
    return ErrorHostKind::None;
}

}  // namespace

// The live blocks in order of construction.
class CRudpPortList {
public:
    static CRudpPortList& Instance() {
        static CRudpPortList list;
        return list;
    }

    // Appends at the tail, so the list stays in construction order, which the positions given by
    // ForEach rely on.
    void Join(CRudpPortStats* stats) {
        CCritSectLock lock(&m_lock);
        stats->m_pNext = nullptr;
        if (m_pTail != nullptr)
            m_pTail->m_pNext = stats;
        else
            m_pHead = stats;
        m_pTail = stats;
        ++m_nCount;
    }

    // A linear search; a block that is not on the list is ignored. Removing the last entry moves
    // the tail back, e.g. from A, B, removing B leaves A as head and tail.
    void Leave(CRudpPortStats* stats) {
        CCritSectLock lock(&m_lock);
        CRudpPortStats* previous = nullptr;
        for (CRudpPortStats* entry = m_pHead; entry != nullptr; previous = entry, entry = entry->m_pNext) {
            if (entry != stats)
                continue;
            if (previous != nullptr)
                previous->m_pNext = entry->m_pNext;
            else
                m_pHead = entry->m_pNext;
            if (m_pTail == entry)
                m_pTail = previous;
            --m_nCount;
            return;
        }
    }

    // Position counts every block from 0, including the ones skipped, so an index at or past the
    // count calls nothing.
    void ForEach(RudpPortCallback callback, void* context, int index) {
        CCritSectLock lock(&m_lock);
        int position = 0;
        for (CRudpPortStats* entry = m_pHead; entry != nullptr; entry = entry->m_pNext, ++position) {
            if (index < 0 || index == position)
                callback(*entry, position, m_nCount, context);
        }
    }

    // Each block's own lock is taken inside the list lock.
    void ResetAll() {
        CCritSectLock lock(&m_lock);
        for (CRudpPortStats* entry = m_pHead; entry != nullptr; entry = entry->m_pNext)
            entry->Reset();
    }

    int Count() {
        CCritSectLock lock(&m_lock);
        return m_nCount;
    }

private:
    CCritSect m_lock;
    CRudpPortStats* m_pHead = nullptr;  // guarded by m_lock
    CRudpPortStats* m_pTail = nullptr;  // guarded by m_lock
    int m_nCount = 0;                   // guarded by m_lock
};

// No range check: counter must be one of the enum's values.
const char* RudpCounterLabel(RudpCounter counter) { return kLabels[static_cast<size_t>(counter)]; }

// strncpy copies at most 31 characters, and the last byte of m_name stays zero from its
// initializer, so a longer name is cut and still terminated.
CRudpPortStats::CRudpPortStats(const char* name) {
    if (name != nullptr)
        std::strncpy(m_name, name, kRudpMaxPortNameLength);
    CRudpPortList::Instance().Join(this);
}

CRudpPortStats::~CRudpPortStats() { CRudpPortList::Instance().Leave(this); }

void CRudpPortStats::Count(RudpCounter counter) {
    CCritSectLock lock(&m_lock);
    ++m_values.m_counters[static_cast<size_t>(counter)];
}

// The counter is always counted; the address and port are stored only for a counter of the To or
// From kind.
void CRudpPortStats::Count(RudpCounter counter, uint32_t address, uint16_t port) {
    CCritSectLock lock(&m_lock);
    ++m_values.m_counters[static_cast<size_t>(counter)];
    switch (ErrorHostOf(counter)) {
    case ErrorHostKind::To:
        m_values.m_to = RudpErrorHost{address, port};
        break;
    case ErrorHostKind::From:
        m_values.m_from = RudpErrorHost{address, port};
        break;
    case ErrorHostKind::None:
        break;
    }
}

// Tries 0 to 4 each have their own slot; try 5 and every later one share the last slot, e.g.
// tryIndex 7 goes to slot 5.
void CRudpPortStats::CountTransmission(uint32_t tryIndex) {
    CCritSectLock lock(&m_lock);
    ++m_values.m_counters[static_cast<size_t>(RudpCounter::PacketSent)];
    ++m_values.m_byRetry[tryIndex < kRudpRetrySlots - 1 ? tryIndex : kRudpRetrySlots - 1];
}

void CRudpPortStats::Reset() {
    CCritSectLock lock(&m_lock);
    // Assigning a default value zeroes the counters, the retry histogram and both error hosts; the
    // name lives outside m_values and is kept.
    m_values = RudpPortCounters{};
}

// The copy is taken under the block's lock, so all its values come from the same moment.
RudpPortCounters CRudpPortStats::Snapshot() const {
    CCritSectLock lock(&m_lock);
    return m_values;
}

// A null callback returns at once, without taking the list lock.
void RudpForEachPort(RudpPortCallback callback, void* context, int index) {
    if (callback == nullptr)
        return;
    CRudpPortList::Instance().ForEach(callback, context, index);
}

void RudpResetAllPortStats() { CRudpPortList::Instance().ResetAll(); }

int RudpGetPortCount() { return CRudpPortList::Instance().Count(); }
