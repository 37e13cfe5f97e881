// The pooled in-process messages of the application object: button events, phone-line events,
// studio line events, host updates, received requests, line-manager binds and the answers of
// other hubs' studios to ring requests.
//
// Threading: a message belongs to its poster until it is posted, then to the pump's thread
// until it is back in its pool. Setters fill only the members they name; the others keep what
// the message held when it was last used.
#pragma once

#include "foundation/Message.h"
#include "foundation/RefString.h"
#include "objects/directory/HNetObj.h"
#include "objects/interfaces/HPhoneLine.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStudio.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/PhoneNumber.h"
#include "objects/net/HostEndpoint.h"

#include <cstdint>

// The message class codes.
enum : int32_t {
    kAppButtonMsgType = 0,
    kPhLineEventMsgType = 4,
    kStudioLineMsgType = 7,
    kUpdateHostMsgType = 8,
    kRequestMsgType = 9,
    kLMBindMsgType = 12,
    kFarRingAnswerMsgType = 13,
};

// A director-console button event. Line and column are -1 when the event names none.
class CAppButtonMsg : public CAppMsg {
public:
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kStudioEventId = 1001;
    static constexpr int32_t kValue1002Id = 1002;
    static constexpr int32_t kHandsetId = 1010;

    CAppButtonMsg() : CAppMsg(kAppButtonMsgType) {}

    void SetStudioEvent(CMsgTarget* target, const HStudio& studio);
    void SetValue1002(CMsgTarget* target, uint32_t value);
    void SetId(CMsgTarget* target, int32_t id);
    void SetLineCol(CMsgTarget* target, int32_t id, int32_t line, int32_t column);
    void SetCol(CMsgTarget* target, int32_t id, int32_t column);
    void SetHandset(CMsgTarget* target, uint32_t state);
    void SetText(CMsgTarget* target, int32_t id, uint32_t secondValue, const CRefString& text, int32_t line);

    int32_t GetLine() const { return m_nLine; }
    int32_t GetColumn() const { return m_nColumn; }
    const HStudio& GetStudio() const { return m_studio; }
    uint32_t GetValue() const { return m_nValue; }
    uint32_t GetHandsetState() const { return m_nHandsetState; }
    const CRefString& GetText() const { return m_text; }
    uint32_t GetSecondValue() const { return m_nSecondValue; }
    // Lets the studio go as the message returns to its pool.
    void ReleaseHandles() { m_studio.Release(); }

private:
    int32_t m_nLine = kNone;
    int32_t m_nColumn = kNone;
    HStudio m_studio;
    uint32_t m_nValue = 0;
    uint32_t m_nHandsetState = 0;
    CRefString m_text;
    uint32_t m_nSecondValue = 0;
};

// A phone-line event for the line manager.
class CPhLineEventMsg : public CAppMsg {
public:
    CPhLineEventMsg() : CAppMsg(kPhLineEventMsgType) {}

    // Stores the line through its interface handle.
    void SetFromPhoneLine(CMsgTarget* target, int32_t id, const HPhoneLine& line);
    void SetEvent(CMsgTarget* target, int32_t id, int32_t event);
    void SetLineBase(CMsgTarget* target, int32_t id, const HPhoneLineBase& line);
    void SetStudioBase(CMsgTarget* target, int32_t id, const HStudioBase& studio);

    int32_t GetEvent() const { return m_nEvent; }
    const HPhoneLineBase& GetLine() const { return m_line; }
    const HStudioBase& GetStudio() const { return m_studio; }
    // Lets the line and the studio go as the message returns to its pool.
    void ReleaseHandles() {
        m_line.Release();
        m_studio.Release();
    }

private:
    int32_t m_nEvent = 0;
    HPhoneLineBase m_line;
    HStudioBase m_studio;
};

// A line event for a studio from the line manager.
class CStudioLineMsg : public CAppMsg {
public:
    CStudioLineMsg() : CAppMsg(kStudioLineMsgType) {}

    void SetLine(CMsgTarget* target, const HPhoneLineBase& line, int32_t id);
    // The line and the third value.
    void SetParams(CMsgTarget* target, const HPhoneLineBase& line, uint32_t value, int32_t id);
    // The number and the first two values.
    void SetNumberParams(CMsgTarget* target, const CPhoneNumber& number, uint32_t value1, uint32_t value2, int32_t id);

    const HPhoneLineBase& GetLine() const { return m_line; }
    const CPhoneNumber& GetNumber() const { return m_number; }
    uint32_t GetValue1() const { return m_nValue1; }
    uint32_t GetValue2() const { return m_nValue2; }
    uint32_t GetValue3() const { return m_nValue3; }
    // Lets the line go as the message returns to its pool.
    void ReleaseHandles() { m_line.Release(); }

private:
    HPhoneLineBase m_line;
    CPhoneNumber m_number;
    uint32_t m_nValue1 = 0;
    uint32_t m_nValue2 = 0;
    uint32_t m_nValue3 = 0;
};

// A host that is new or announced a new configuration; the endpoint is its configuration service.
class CUpdateHostMsg : public CAppMsg {
public:
    CUpdateHostMsg() : CAppMsg(kUpdateHostMsgType) {}

    void SetUpdate(CMsgTarget* target, uint32_t hostId, const CHostEndpoint& endpoint, uint32_t version);

    uint32_t GetHostId() const { return m_nHostId; }
    uint32_t GetVersion() const { return m_nVersion; }
    const CHostEndpoint& GetEndpoint() const { return m_endpoint; }

private:
    uint32_t m_nHostId = 0;
    uint32_t m_nVersion = 0;
    CHostEndpoint m_endpoint;
};

// A received request handed to the pump that owns its target, with the reply header that lets
// the handler answer it.
class CRequestMsg : public CAppMsg {
public:
    CRequestMsg() : CAppMsg(kRequestMsgType) {}

    // Copies the request with its reply header.
    void SetRequest(CMsgTarget* target, int32_t id, const CMessage& request);

    CMessage& GetRequest() { return m_request; }
    const CMessage& GetRequest() const { return m_request; }

private:
    CMessage m_request{16, 16};
};

// A bind (or unbind) of a registered object, carried out on the application pump.
class CLMBindMsg : public CAppMsg {
public:
    CLMBindMsg() : CAppMsg(kLMBindMsgType) {}

    // Message id 0.
    void SetBind(CMsgTarget* target, const HNetObj& object, bool bind);

    const HNetObj& GetObject() const { return m_object; }
    bool IsBind() const { return m_nBind != 0; }
    // Lets the object go as the message returns to its pool.
    void ReleaseHandles() { m_object.Release(); }

private:
    HNetObj m_object;
    uint8_t m_nBind = 0;
};

// A studio of another hub answered a ring request sent off the pump: the studio line that rings,
// or -1. The serial names the request among those of the target.
class CFarRingAnswerMsg : public CAppMsg {
public:
    CFarRingAnswerMsg() : CAppMsg(kFarRingAnswerMsgType) {}

    // Message id 0.
    void SetAnswer(CMsgTarget* target, uint32_t serial, int32_t position);

    uint32_t GetSerial() const { return m_nSerial; }
    int32_t GetPosition() const { return m_nPosition; }

private:
    uint32_t m_nSerial = 0;
    int32_t m_nPosition = -1;
};
