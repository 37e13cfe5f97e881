// CMessage: construction and the reply header.
#include "foundation/Message.h"

#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kMessage);

CMessage::CMessage(uint32_t capacity, uint32_t growBy) : CTaggedRecord(capacity, growBy) {}

CMessage::CMessage(const CTaggedRecord& record) : CTaggedRecord(record) {}

CMessage::~CMessage() = default;

void CMessage::Assign(const CMessage& other) {
    // The reply members are copied before the record; the delivery flag and kind byte are not
    // copied.
    CopyReplyHeader(&other);
    CTaggedRecord::Assign(other);
}

void CMessage::SetReplyHeader(uint32_t address, uint16_t word1, uint16_t word2, uint32_t value) {
    m_nReplyAddress = address;
    m_nReplyWord1 = word1;
    m_nReplyWord2 = word2;
    m_nReplyDword = value;
}

void CMessage::CopyReplyHeader(const CMessage* request) {
    TRACE_ASSERT(request != nullptr);
    if (request == nullptr)
        return;
    // The address is read through GetReplyAddress, so a request that was never received asserts
    // here; the other three members are read directly.
    SetReplyHeader(request->GetReplyAddress(), request->m_nReplyWord1, request->m_nReplyWord2, request->m_nReplyDword);
}

uint32_t CMessage::GetReplyAddress() const {
    TRACE_ASSERT(m_nReplyAddress != 0);
    return m_nReplyAddress;
}
