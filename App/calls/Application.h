// CApplication: the hub's one event hub. It owns the "CApplication" pump, on which the line
// manager, the studios and the directors do all their work, and offers one posting function per
// kind of event, so that code on other threads (port driver threads, console client threads,
// service threads, proxy helpers) never calls those objects directly. It is also the object
// layer's call-handling link.
//
// Threading and lifetime: CreateApplication makes the one object, starts its pump and installs
// the link; DestroyApplication removes the link, stops the pump, hands back what is still queued
// and deletes the object. The posting functions may be called from any thread; everything
// posted runs on the pump's thread in posting order. The line-manager binds of the link only post
// to the line manager, so any thread may call them (the proxy helpers do). While its loop runs the
// pump holds ApplicationThread, on which the call-handling objects check their callers.
#pragma once

#include "foundation/MessagePool.h"
#include "foundation/MessagePump.h"
#include "foundation/RefString.h"
#include "objects/interfaces/ApplicationMessages.h"
#include "objects/interfaces/CallHandlingLink.h"

#include <cstdint>

class CMessage;
class CPhoneNumber;

// The console-button message ids of the directors.
enum ButtonMessageId : int32_t {
    MSG_APP_EXIT = 1000,
    MSG_STUDIO_EVENT = 1001,
    MSG_SET_MODE = 1002,
    MSG_RECONNECT = 1004,
    MSG_SELECT_LINE_C = 1005,
    MSG_HOLD_C = 1006,
    MSG_DROP_C = 1007,
    MSG_NEXT = 1008,
    MSG_SPEAKER = 1009,
    MSG_HANDSET = 1010,
    MSG_BUSY_ALL = 1011,
    MSG_RECORD = 1012,
    MSG_DELAY_DUMP = 1013,
    MSG_TRANSFER = 1014,
    MSG_MUTE = 1015,
    MSG_DIAL_KEY = 1016,
    MSG_POST_TEXT = 1023,
};

// The message ids of the line manager and of the studios' line events.
enum CallMessageId : int32_t {
    MSG_RING_LINE = 1017,
    MSG_DROP_LINE = 1018,
    MSG_CONNECT_LINE = 1019,
    MSG_AUDIO_READY = 1020,
    MSG_AUDIO_CLEAR = 1021,
    MSG_POOL_UPDATE = 1022,
    MSG_BIND_PHONE_LINE = 1024,
    MSG_BIND_GROUP = 1025,
    MSG_BIND_STUDIO = 1026,
    MSG_UNBIND_PHONE_LINE = 1027,
    MSG_UNBIND_GROUP = 1028,
    MSG_UNBIND_STUDIO = 1029,
    MSG_AVAILABLE_LINES = 1030,
    MSG_LINE_STATE = 1031,
    MSG_REMOTE_REQUEST = 1032,
    // A far studio's numbers came back (CFarStudioBinds).
    MSG_FAR_STUDIO_NUMBERS = 1033,
    // Far lines' states came back changed (CFarLineStates): their numbers are counted again.
    MSG_FAR_LINE_STATES = 1034,
    // A host whose requests had failed is heard again (its id the event's value).
    MSG_HOST_HEARD_AGAIN = 1035,
};

class CApplication final : public CMsgTarget, public CMessagePump, public CCallHandlingLink {
public:
    CApplication();
    ~CApplication() override;

    // Id 1000 stops the pump with the message's line as exit code; other ids are not ours.
    bool Dispatch(CAppMsg* message) override;

    // Console buttons, to a director.
    void LineBtn(CMsgTarget* target, int32_t line, int32_t column);
    void Hold(CMsgTarget* target, int32_t column);
    void Drop(CMsgTarget* target, int32_t column);
    void DialKey(CMsgTarget* target, char key);
    void Handset(CMsgTarget* target, bool up);
    void Next(CMsgTarget* target);
    void Speaker(CMsgTarget* target);
    void BusyAll(CMsgTarget* target);
    void Record(CMsgTarget* target);
    void DelayDump(CMsgTarget* target, bool down);
    void Transfer(CMsgTarget* target);
    void Mute(CMsgTarget* target);
    void SetMode(CMsgTarget* target, bool on);
    void SetModeNegated(CMsgTarget* target, bool on);
    void Reconnect(CMsgTarget* target);
    void StudioEvent(CMsgTarget* target, const HStudio& studio);
    void PostText(CMsgTarget* target, int32_t textType, int32_t line, const CRefString& text);
    // Any id, with no line and no column.
    void PostId(CMsgTarget* target, int32_t id);
    // Has the pump stop itself, with the exit code, once it reaches this message.
    void PostExit(int32_t exitCode);

    // Phone-line events for the line manager (1017 to 1021); nothing while it does not exist.
    void PhLineEvent(const HPhoneLine& line, int32_t id);
    // The binds of the line manager; an assertion while it does not exist.
    void PhLineEvent(int32_t value, int32_t id);
    void PhLineEvent(const HPhoneLineBase& line, int32_t id);
    void PhLineEvent(const HStudioBase& studio, int32_t id);

    // Line-manager events for a studio.
    void PostStudioLine(CMsgTarget* target, const HPhoneLineBase& line, int32_t id);
    void PostStudioLine(CMsgTarget* target, const HPhoneLineBase& line, uint32_t value, int32_t id);
    void PostStudioNumber(CMsgTarget* target, const CPhoneNumber& number, int32_t available, int32_t used, int32_t id);

    // A remote request handed to the pump as id 1032, with a copy of the request.
    void PostRequest(CMsgTarget* target, const CMessage& request);
    // The answer of another hub's studio to a ring request sent off the pump.
    void PostFarRingAnswer(CMsgTarget* target, uint32_t serial, int32_t position);

    // CCallHandlingLink.
    void PostLMBind(CMsgTarget* target, const HNetObj& object, uint8_t flag) override;
    void PostUpdateHost(CMsgTarget* target, uint32_t hostId, const CHostEndpoint& endpoint, uint32_t version) override;
    bool HasLineManager() override;
    CLineManagerGroup* GetLineManagerGroup() override;
    void BindPhoneLine(const HPhoneLineBase& line) override;
    void UnbindPhoneLine(const HPhoneLineBase& line) override;
    void BindStudio(const HStudioBase& studio) override;
    void UnbindStudio(const HStudioBase& studio) override;
    void PostHostHeardAgain(uint32_t hostId) override;

private:
    void PostButton(CMsgTarget* target, int32_t id, int32_t line, int32_t column);
    void PostValue(CMsgTarget* target, int32_t id, uint32_t value);
    // A line event for the line manager, filled by `fill(message, target)`; dropped while the line
    // manager does not exist, with an assertion line first when `managerExpected`.
    template <typename Fill>
    void PostLineEvent(int32_t id, bool managerExpected, Fill fill);

    TMessagePool<CAppButtonMsg> m_buttonPool;
    TMessagePool<CPhLineEventMsg> m_lineEventPool;
    TMessagePool<CStudioLineMsg> m_studioLinePool;
    TMessagePool<CUpdateHostMsg> m_updateHostPool;
    TMessagePool<CRequestMsg> m_requestPool;
    TMessagePool<CLMBindMsg> m_bindPool;
    TMessagePool<CFarRingAnswerMsg> m_farRingAnswerPool;
};

// Makes the one application object on the first call, starts its pump and installs it as the
// call-handling link; later calls return the same object.
CApplication* CreateApplication();
// The application object, or null.
CApplication* GetApplication();
// Removes the link, stops the pump, ends the line manager's requests to other hubs' studios
// (which post their answers here) and deletes the object.
void DestroyApplication();
