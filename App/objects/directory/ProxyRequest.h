// CProxyRequest: one remote request of a client proxy, built field by field and sent to the
// object the proxy stands for.
//
// Threading: a request belongs to the thread that builds and sends it. Sending blocks that thread
// for the whole exchange; it must not hold the directory lock or a lock that the reply path needs.
#pragma once

#include "foundation/Message.h"

#include <cstddef>
#include <cstdint>

class CNetObj;
class HHandleBase;

class CProxyRequest {
public:
    // A request record (capacity and growth 16) with the operation's message id.
    explicit CProxyRequest(uint32_t messageId);

    // The adders append in call order. A field that cannot be added makes the request
    // incomplete, and an incomplete request is never sent.
    CProxyRequest& AddInt(const char* tag, int32_t value);
    CProxyRequest& AddBool(const char* tag, bool value) { return AddInt(tag, value ? 1 : 0); }
    // A null text is sent as an empty field.
    CProxyRequest& AddText(const char* tag, const char* text);
    // The object's reference; {-1, -1, -1} for an empty handle.
    CProxyRequest& AddRef(const char* tag, const HHandleBase& object);
    CProxyRequest& AddDwords(const char* tag, size_t count, const uint32_t* values);
    CProxyRequest& AddRecord(const char* tag, const CTaggedRecord& record);

    // Sends one-way; false when the request is incomplete or the send failed.
    [[nodiscard]] bool Send(CNetObj& target);
    // Sends and waits for the reply; false when the request is incomplete or no reply came.
    [[nodiscard]] bool Ask(CNetObj& target, CMessage& reply);

    const CMessage& GetMessage() const { return m_request; }

private:
    CProxyRequest& Note(bool added);

    CMessage m_request;
    bool m_bComplete = true;
};

// The count field of a reply checked against the fields that could carry what it counts: a
// negative count is 0, and a count beyond the reply's fields is cut to their number.
int32_t GetReplyCount(const CMessage& reply, const char* tag);
