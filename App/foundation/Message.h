// CMessage: a tagged record with the transport data its reply needs; the form
// of every request and reply between network objects. Including this header
// also gives the in-process messages, their targets and pools.
//
// Threading: a message belongs to one thread at a time, like its record.
#pragma once

#include "foundation/MessagePool.h"
#include "foundation/MessageTarget.h"
#include "foundation/TaggedRecord.h"

#include <cstdint>

class CMessage : public CTaggedRecord {
public:
    // An empty record (the users pass 16 and 16); reply members 0, delivery flag 1.
    explicit CMessage(uint32_t capacity = 16, uint32_t growBy = 16);
    // A deep copy of the record's fields and id; reply members 0, delivery flag 1.
    explicit CMessage(const CTaggedRecord& record);
    ~CMessage() override;

    // CopyReplyHeader from other, then the record's Assign.
    void Assign(const CMessage& other);
    using CTaggedRecord::Assign;

    // Stores the reply members; called by the transport on receipt.
    void SetReplyHeader(uint32_t address, uint16_t word1, uint16_t word2, uint32_t value);
    // Copies the request's reply members, so that a reply built from it reaches
    // the sender. A null request is an assertion and copies nothing; a request
    // that was never received is an assertion and copies zeros.
    void CopyReplyHeader(const CMessage* request);

    // The sender's address; 0 (after an assertion line) when not received.
    uint32_t GetReplyAddress() const;
    uint16_t GetReplyWord1() const { return m_nReplyWord1; }
    uint16_t GetReplyWord2() const { return m_nReplyWord2; }
    uint32_t GetReplyDword() const { return m_nReplyDword; }

    // Non-zero: a one-way send that leaves the kind to the message goes
    // acknowledged. The transport sets it from the kind of a received datagram.
    void SetDeliveryFlag(uint8_t flag) { m_nDeliveryFlag = flag; }
    uint8_t GetDeliveryFlag() const { return m_nDeliveryFlag; }
    // The received datagram's kind byte.
    void SetKindByte(uint8_t kind) { m_nKind = kind; }
    uint8_t GetKindByte() const { return m_nKind; }

private:
    uint32_t m_nReplyAddress = 0;
    uint16_t m_nReplyWord1 = 0;
    uint16_t m_nReplyWord2 = 0;
    uint32_t m_nReplyDword = 0;
    uint8_t m_nDeliveryFlag = 1;
    uint8_t m_nKind = 0;
};
