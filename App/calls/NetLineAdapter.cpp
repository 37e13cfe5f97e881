// CNetLineAdapter: the phone line's operations on a network line of the board layer.
#include "calls/NetLineAdapter.h"

#include "NetAccess/NetLine.h"
#include "NetAccess/SimLine.h"
#include "calls/PhoneLine.h"
#include "calls/PumpThread.h"

// m_pOwnedLine is declared before m_pLine, so it is built first and get() already sees the
// moved-in line; swapping the two declarations would leave m_pLine null. With no place, board and
// channel come from the line's node address.
CNetLineAdapter::CNetLineAdapter(std::unique_ptr<CNetLine> line, CPhoneLine& owner)
    : m_pOwnedLine(std::move(line)), m_pLine(m_pOwnedLine.get()), m_pOwner(&owner) {}

CNetLineAdapter::~CNetLineAdapter() = default;

int32_t CNetLineAdapter::GetLineState() const { return m_pLine->GetLineState(); }

const char* CNetLineAdapter::GetStateName() const { return CNetLine::StateName(m_pLine->GetLineState()); }

bool CNetLineAdapter::IsIncoming() const { return m_pLine->IsIncoming(); }

bool CNetLineAdapter::IsEnabled() const { return m_pLine->IsRegistered(); }

const char* CNetLineAdapter::GetCalledNumber() const { return m_pLine->GetCalledNumber(); }

const char* CNetLineAdapter::GetCallingNumber() const { return m_pLine->GetCallingNumber(); }

Route64* CNetLineAdapter::GetRoute() { return m_pLine; }

// A placed line reports its board, port and channel; an unplaced one reports the node address's
// device and channel, and port 0.
int32_t CNetLineAdapter::GetBoard() const { return m_place ? m_place->board : m_pLine->GetNodeAddress().GetDevice(); }

int32_t CNetLineAdapter::GetPort() const { return m_place ? m_place->port : 0; }

int32_t CNetLineAdapter::GetChannel() const {
    return m_place ? m_place->channel : m_pLine->GetNodeAddress().GetChannel();
}

template <class Operation>
int32_t CNetLineAdapter::Run(Operation operation) {
    // A board's line has no owner; its lasting tie comes from SetPHTline, so the operation runs as
    // is.
    if (m_pOwner == nullptr)
        return operation();
    // The owned line gets a handle to its phone line just for this operation and loses it right
    // after, so its events during the call still reach the phone line.
    m_pLine->SetPhoneLine(HPhoneLine(m_pOwner));
    const int32_t result = operation();
    m_pLine->SetPhoneLine(HPhoneLine());
    return result;
}

int32_t CNetLineAdapter::Seize(const char* callingNumber) {
    CHECK_ON_PUMP();
    return Run([&] { return m_pLine->seize(callingNumber); });
}

int32_t CNetLineAdapter::Accept(int32_t mode) {
    CHECK_ON_PUMP();
    return Run([&] { return m_pLine->accept(mode); });
}

int32_t CNetLineAdapter::Disconnect() {
    CHECK_ON_PUMP();
    return Run([&] { return m_pLine->disconnect(); });
}

int32_t CNetLineAdapter::BusyOut(bool on) {
    CHECK_ON_PUMP();
    // The network line takes the switch as an integer, 1 for on and 0 for off.
    return Run([&] { return m_pLine->busyout(on ? 1 : 0); });
}

int32_t CNetLineAdapter::DialDigit(char digit) {
    CHECK_ON_PUMP();
    return Run([&] { return m_pLine->dial(digit); });
}

void SetPHTline(const HPhoneLine& phoneLine, CNetLine* line, std::optional<LinePlace> place) {
    // Returns with nothing done when either side is missing. Otherwise the phone line adopts a
    // non-owning adapter over the network line, and then the network line is pointed back at the
    // phone line.
    CPhoneLine* body = PhoneLineOf(phoneLine);
    if (body == nullptr || line == nullptr)
        return;
    body->AdoptNetLine(std::make_unique<CNetLineAdapter>(line, place));
    line->SetPhoneLine(phoneLine);
}

// The owner becomes m_pOwner, so each operation on the simulated line ties it to this phone line
// only while that operation runs.
CNetLineLink* MakeInsideSimLine(CPhoneLine& owner) { return new CNetLineAdapter(std::make_unique<CSimLine>(), owner); }
