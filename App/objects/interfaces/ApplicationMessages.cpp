// The setters of the application's pooled messages.
#include "objects/interfaces/ApplicationMessages.h"

// Id 1001. This goes through SetId, so line and column are reset to kNone before the studio is
// stored.
void CAppButtonMsg::SetStudioEvent(CMsgTarget* target, const HStudio& studio) {
    SetId(target, kStudioEventId);
    m_studio = studio;
}

void CAppButtonMsg::SetValue1002(CMsgTarget* target, uint32_t value) {
    SetId(target, kValue1002Id);
    m_nValue = value;
}

// The base of the id-only setters. It resets line and column to -1 so that a pooled message reused
// for a handset event does not keep the line of an earlier button event. Every other member keeps
// its old value.
void CAppButtonMsg::SetId(CMsgTarget* target, int32_t id) {
    Set(id, target);
    m_nLine = kNone;
    m_nColumn = kNone;
}

void CAppButtonMsg::SetLineCol(CMsgTarget* target, int32_t id, int32_t line, int32_t column) {
    Set(id, target);
    m_nLine = line;
    m_nColumn = column;
}

// Line is forced to kNone: SetCol(t, id, 3) leaves line -1 and column 3.
void CAppButtonMsg::SetCol(CMsgTarget* target, int32_t id, int32_t column) { SetLineCol(target, id, kNone, column); }

void CAppButtonMsg::SetHandset(CMsgTarget* target, uint32_t state) {
    SetId(target, kHandsetId);
    m_nHandsetState = state;
}

// Unlike SetId, this sets the line but leaves the column as the message last held it.
void CAppButtonMsg::SetText(CMsgTarget* target, int32_t id, uint32_t secondValue, const CRefString& text,
                            int32_t line) {
    Set(id, target);
    m_text = text;
    m_nSecondValue = secondValue;
    m_nLine = line;
}

// The line is converted to HPhoneLineBase so that every setter stores into the same m_line that
// GetLine returns.
void CPhLineEventMsg::SetFromPhoneLine(CMsgTarget* target, int32_t id, const HPhoneLine& line) {
    Set(id, target);
    m_line = HPhoneLineBase(line);
}

void CPhLineEventMsg::SetEvent(CMsgTarget* target, int32_t id, int32_t event) {
    Set(id, target);
    m_nEvent = event;
}

void CPhLineEventMsg::SetLineBase(CMsgTarget* target, int32_t id, const HPhoneLineBase& line) {
    Set(id, target);
    m_line = line;
}

void CPhLineEventMsg::SetStudioBase(CMsgTarget* target, int32_t id, const HStudioBase& studio) {
    Set(id, target);
    m_studio = studio;
}

void CStudioLineMsg::SetLine(CMsgTarget* target, const HPhoneLineBase& line, int32_t id) {
    Set(id, target);
    m_line = line;
}

void CStudioLineMsg::SetParams(CMsgTarget* target, const HPhoneLineBase& line, uint32_t value, int32_t id) {
    Set(id, target);
    m_line = line;
    m_nValue3 = value;
}

void CStudioLineMsg::SetNumberParams(CMsgTarget* target, const CPhoneNumber& number, uint32_t value1, uint32_t value2,
                                     int32_t id) {
    Set(id, target);
    m_number = number;
    m_nValue1 = value1;
    m_nValue2 = value2;
}

// Host updates, binds and ring answers always use message id 0.
void CUpdateHostMsg::SetUpdate(CMsgTarget* target, uint32_t hostId, const CHostEndpoint& endpoint, uint32_t version) {
    Set(0, target);
    m_nHostId = hostId;
    m_endpoint = endpoint;
    m_nVersion = version;
}

// Assign copies the request into the message's own CMessage, so the message does not refer to the
// caller's request once it is posted.
void CRequestMsg::SetRequest(CMsgTarget* target, int32_t id, const CMessage& request) {
    Set(id, target);
    m_request.Assign(request);
}

// The flag is kept as 1 or 0 in a byte, and IsBind reads any nonzero value as a bind.
void CLMBindMsg::SetBind(CMsgTarget* target, const HNetObj& object, bool bind) {
    Set(0, target);
    m_object = object;
    m_nBind = bind ? 1 : 0;
}

void CFarRingAnswerMsg::SetAnswer(CMsgTarget* target, uint32_t serial, int32_t position) {
    Set(0, target);
    m_nSerial = serial;
    m_nPosition = position;
}
