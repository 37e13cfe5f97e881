// CProxyRequest: building and sending a proxy's request.
#include "objects/directory/ProxyRequest.h"

#include "objects/directory/NetObj.h"
#include "objects/directory/ObjectRef.h"

#include <algorithm>

CProxyRequest::CProxyRequest(uint32_t messageId) : m_request(16, 16) { m_request.SetId(messageId); }

CProxyRequest& CProxyRequest::Note(bool added) {
    // Once any adder fails the flag stays false for the rest of the request; later adders still
    // run but cannot restore it. For example, AddInt succeeds and AddRef then fails: Send and Ask
    // return false without sending.
    m_bComplete = m_bComplete && added;
    return *this;
}

CProxyRequest& CProxyRequest::AddInt(const char* tag, int32_t value) {
    return Note(m_request.SetInt(MakeTag(tag), value));
}

CProxyRequest& CProxyRequest::AddText(const char* tag, const char* text) {
    return Note(m_request.SetString(MakeTag(tag), text));
}

CProxyRequest& CProxyRequest::AddRef(const char* tag, const HHandleBase& object) {
    return Note(SetObjectRef(m_request, MakeTag(tag), object));
}

CProxyRequest& CProxyRequest::AddDwords(const char* tag, size_t count, const uint32_t* values) {
    return Note(m_request.SetDwordArray(MakeTag(tag), count, values));
}

CProxyRequest& CProxyRequest::AddRecord(const char* tag, const CTaggedRecord& record) {
    return Note(m_request.SetRecord(MakeTag(tag), &record));
}

// The short-circuit keeps an incomplete request from reaching SendRequest; a null reply pointer
// makes the send one-way.
bool CProxyRequest::Send(CNetObj& target) { return m_bComplete && target.SendRequest(m_request, nullptr); }

bool CProxyRequest::Ask(CNetObj& target, CMessage& reply) {
    return m_bComplete && target.SendRequest(m_request, &reply);
}

int32_t GetReplyCount(const CMessage& reply, const char* tag) {
    const int32_t count = reply.GetInt(MakeTag(tag));
    // A count of 10 in a reply with 4 fields is cut to 4, and -3 becomes 0, so a loop over the
    // counted items cannot run past the reply.
    return std::clamp<int32_t>(count, 0, static_cast<int32_t>(reply.GetFieldCount()));
}
