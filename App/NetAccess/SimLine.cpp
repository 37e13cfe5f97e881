// The simulated lines.
#include "NetAccess/SimLine.h"

#include "NetAccess/DatagramLink.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/directory/HostIdentity.h"

TRACE_MODULE_OF(trace_modules::kNetAccessLine);

namespace st = net_line_state;

namespace {

// The special devices of the simulated sources.
constexpr std::int32_t kToneDevice = 254;
constexpr std::int32_t kAnswerDevice = 253;

}  // namespace

// Stores the state first and then reports the change, so the event's new state can already be read
// from the line.
void CSimLine::MoveTo(std::int32_t state) {
    const std::int32_t previous = GetLineState();
    StoreState(state);
    Report(kLineEventStateChange, previous, state);
}

// A failed Set is traced, but the address is still installed as Set left it.
void CSimLine::SetSource(std::int32_t device, std::int32_t channel) {
    NodeAddress address;
    if (!address.Set(HostId(0), device, channel))
        TRACE_ERROR("CSimLine: source [%d,%d] out of range: the line has no audio source\n", device, channel);
    SetNodeAddress(address);
}

// Reports B-channel available with the old state before storing seized, and sends no state-change
// event.
std::int32_t CSimLine::seize(const char*) {
    m_dialled = "";
    SetSource(kToneDevice, 1);
    Report(kLineEventBAvailable, GetLineState(), st::kSeized);
    StoreState(st::kSeized);
    return kLineDone;
}

// Only the first and fourth keys act. The first reports B-channel unavailable and enters
// proceeding. The fourth switches to tone channel 4, reports B-channel available and then moves to
// in-ringing through MoveTo, whose event has proceeding as the previous state. Other keys are only
// appended.
std::int32_t CSimLine::dial(char digit) {
    m_dialled += digit;
    const std::int32_t length = m_dialled.GetLength();
    if (length == 1) {
        Report(kLineEventBUnavailable, GetLineState(), st::kProceeding);
        StoreState(st::kProceeding);
    } else if (length == 4) {
        SetSource(kToneDevice, 4);
        Report(kLineEventBAvailable, GetLineState(), st::kProceeding);
        StoreState(st::kProceeding);
        MoveTo(st::kInRinging);
    }
    return kLineDone;
}

// The mode is ignored: the answer source is set, the accept state is reported, then a
// B-channel-available event from accept to accept follows.
std::int32_t CSimLine::accept(std::int32_t) {
    SetSource(kAnswerDevice, 0);
    MoveTo(st::kAccept);
    Report(kLineEventBAvailable, st::kAccept, st::kAccept);
    return kLineDone;
}

std::int32_t CSimLine::disconnect() {
    MoveTo(st::kIdle);
    return kLineDone;
}

namespace {

// A record of a remote simulated line's operation, with the fields every record carries.
CTaggedRecord MakeRecord(std::uint32_t id, std::int32_t lineNumber) {
    // Every record carries this host, LM 1 and the line number.
    CTaggedRecord record(16, 16);
    record.SetId(id);
    record.SetIntByName("HOST", static_cast<std::int32_t>(GetHostId()));
    record.SetIntByName("LM", 1);
    record.SetIntByName("LINE", lineNumber);
    return record;
}

// Sends the record to the far simulator; a record that cannot be sent is traced with its id.
void SendToPeer(CDatagramLink& link, const CTaggedRecord& record, std::int32_t lineNumber) {
    // A send failure is only traced; the operations still return kLineDone.
    if (link.SendRecord(record) < 0)
        TRACE_INFO("CRemoteSimLine: record %u of line %d not sent\n", static_cast<unsigned>(record.GetId()),
                   lineNumber);
}

}  // namespace

// Stores without an event. The line is bound while ringing, accepted or seized, so AllocFreeLine
// can hand it out only once it is idle again.
void CRemoteSimLine::SetLineState(std::int32_t state) {
    StoreState(state);
    SetBound(state == st::kInRinging || state == st::kAccept || state == st::kSeized);
}

// Changes no local state. Either number being too long for its record field refuses the call, and
// nothing is sent.
std::int32_t CRemoteSimLine::call(const char* called, const char* calling) {
    CTaggedRecord record = MakeRecord(kCall, m_lineNumber);
    if (!record.SetStringByName("CNUM", called == nullptr ? "" : called) ||
        !record.SetStringByName("ONUM", calling == nullptr ? "" : calling)) {
        TRACE_ERROR("CRemoteSimLine::call: numbers too long for line %d\n", m_lineNumber);
        return kLineBadArgument;
    }
    SendToPeer(m_link, record, m_lineNumber);
    return kLineDone;
}

// The state is stored, which binds the line, before the record is sent.
std::int32_t CRemoteSimLine::seize(const char* ani) {
    CTaggedRecord record = MakeRecord(kSeize, m_lineNumber);
    if (!record.SetStringByName("ONUM", ani == nullptr ? "" : ani)) {
        TRACE_ERROR("CRemoteSimLine::seize: ANI too long for line %d\n", m_lineNumber);
        return kLineBadArgument;
    }
    const std::int32_t previous = GetLineState();
    SetLineState(st::kSeized);
    SendToPeer(m_link, record, m_lineNumber);
    // The phone line hears that its B-channel is available.
    Report(kLineEventBAvailable, previous, st::kSeized);
    return kLineDone;
}

// The key goes out as its character code; no local state changes.
std::int32_t CRemoteSimLine::dial(char digit) {
    CTaggedRecord record = MakeRecord(kDial, m_lineNumber);
    record.SetIntByName("KEY", digit);
    SendToPeer(m_link, record, m_lineNumber);
    return kLineDone;
}

// Modes other than 0 and 1 do nothing; 1 accepts and 0 returns the line to idle. Neither reports
// an event locally.
std::int32_t CRemoteSimLine::accept(std::int32_t mode) {
    if (mode != 0 && mode != 1)
        return kLineDone;
    SetLineState(mode == 1 ? st::kAccept : st::kIdle);
    CTaggedRecord record = MakeRecord(kAccept, m_lineNumber);
    record.SetIntByName("ACPT", mode == 1 ? 1 : 0);
    SendToPeer(m_link, record, m_lineNumber);
    return kLineDone;
}

// The line is idle and unbound before the record goes out.
std::int32_t CRemoteSimLine::disconnect() {
    const std::int32_t previous = GetLineState();
    SetLineState(st::kIdle);
    SendToPeer(m_link, MakeRecord(kDisconnect, m_lineNumber), m_lineNumber);
    // The phone line hears the drop.
    Report(kLineEventStateChange, previous, st::kIdle);
    return kLineDone;
}

std::int32_t CRemoteSimLine::busyout(std::uint8_t flag) {
    // A non-zero flag stores not-ready, which leaves the line unbound but not free; zero returns
    // it to idle. No event is reported.
    SetLineState(flag != 0 ? st::kNotReady : st::kIdle);
    CTaggedRecord record = MakeRecord(kBusyOut, m_lineNumber);
    record.SetIntByName("BUSY", flag != 0 ? 1 : 0);
    SendToPeer(m_link, record, m_lineNumber);
    return kLineDone;
}
