// CNetLineAdapter: the phone line's operations on a network line of the board layer.
#include "calls/NetLineAdapter.h"

#include "NetAccess/NetLine.h"
#include "calls/PhoneLine.h"

#include <memory>

int32_t CNetLineAdapter::GetLineState() const { return m_pLine->GetLineState(); }

const char* CNetLineAdapter::GetStateName() const { return CNetLine::StateName(m_pLine->GetLineState()); }

bool CNetLineAdapter::IsIncoming() const { return m_pLine->IsIncoming(); }

bool CNetLineAdapter::IsEnabled() const { return m_pLine->IsRegistered(); }

const char* CNetLineAdapter::GetCalledNumber() const { return m_pLine->GetCalledNumber(); }

const char* CNetLineAdapter::GetCallingNumber() const { return m_pLine->GetCallingNumber(); }

Route64* CNetLineAdapter::GetRoute() { return m_pLine; }

int32_t CNetLineAdapter::GetBoard() const { return m_pLine->GetNodeAddress().GetDevice(); }

int32_t CNetLineAdapter::GetChannel() const { return m_pLine->GetNodeAddress().GetChannel(); }

int32_t CNetLineAdapter::Seize(const char* callingNumber) { return m_pLine->seize(callingNumber); }

int32_t CNetLineAdapter::Accept(int32_t mode) { return m_pLine->accept(mode); }

int32_t CNetLineAdapter::Disconnect() { return m_pLine->disconnect(); }

int32_t CNetLineAdapter::BusyOut(bool on) { return m_pLine->busyout(on ? 1 : 0); }

int32_t CNetLineAdapter::DialDigit(char digit) { return m_pLine->dial(digit); }

void SetPHTline(const HPhoneLine& phoneLine, CNetLine* line) {
    CPhoneLine* body = PhoneLineOf(phoneLine);
    if (body == nullptr || line == nullptr)
        return;
    body->AdoptNetLine(std::make_unique<CNetLineAdapter>(line));
    line->SetPhoneLine(phoneLine);
}
