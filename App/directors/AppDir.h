// CAppDir: a director, the hub's object for one console position attached to a studio: a
// producer's or a talent's line buttons with a handset and a speaker. Devices report button
// presses through the director interface; the director posts each to the "CApplication" pump
// and acts there, on the studio and on its handset/speaker state. The studio tells it of line
// changes, and it relays each to its devices (its own device and at most one more).
//
// Threading and lifetime: the button operations, SetMode and DetachDirDevice may be called from
// any thread (console threads, service threads); they only post or change the device handles
// under the director's lock. Everything else runs on the "CApplication" thread. Each posted
// message holds a reference on the director until the pump has dispatched it. A refresh
// (UpdateAll) is posted only when none is waiting on the pump: the one waiting sends the newest
// state when it runs, so a console that asks again and again cannot flood the other devices. The studio, the
// devices and other hubs' proxies hold handles on it; the last handle deletes it.
#pragma once

#include "calls/CallDirector.h"
#include "foundation/CritSect.h"
#include "foundation/MessageTarget.h"
#include "foundation/RefString.h"
#include "objects/interfaces/PhoneNumber.h"

#include <atomic>
#include <cstdint>

class CApplication;
class CAppButtonMsg;
class CMessage;
class CStudio;
class CStudioLine;
class Route64;

class CAppDir final : public CCallDirectorBase, public CMsgTarget {
public:
    static constexpr const char* kClassName = "CAppDir";
    // The pumped message by which a director with no device left leaves its studio.
    static constexpr int32_t kDetachMessage = 1040;

    // The handset/speaker states.
    enum State : int32_t {
        kIdle = 0,
        kHandset = 1,
        kSpeaker1 = 2,
        kSpeaker2 = 3,
    };

    // Attached to the studio (which may be null for a director attached to nothing), with the
    // device that asked for it. A wide studio has more than two columns of lines.
    CAppDir(CStudio* studio, HDirDeviceBase device, const char* name, bool talent, bool wideStudio);
    ~CAppDir() override;

    const char* GetClassName() const override { return CNetObj::GetClassName(); }
    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || CCallDirectorBase::IsKindOf(name);
    }

    // A request of another hub's director proxy (5000 to 5015), on the service thread.
    void Dispatch(CMessage& request) override;
    // A posted button message, on the "CApplication" thread.
    bool Dispatch(CAppMsg* message) override;

    // The director interface: each posts its message to the pump.
    void DetachDirDevice(HDirDeviceBase device) override;
    void UpdateAll() override;
    void LineButton(int32_t line, int32_t column) override;
    void HoldButton(int32_t column) override;
    void DropButton(int32_t column) override;
    void DialKey(char key) override;
    void Handset(bool up) override;
    void NextButton() override;
    void SpeakerButton() override;
    void BusyAllButton() override;
    void RecordButton() override;
    void DelayDumpButton(bool down) override;
    void TransferButton() override;
    void MuteButton() override;
    void SetModeNegated(bool on) override;
    void SetMode(bool on) override;
    // A console's text for the other directors of the studio.
    void Text(int32_t textType, int32_t line, const char* text) override;

    // What the studio asks of its directors.
    bool IsTalent() const override { return m_bTalent; }
    bool IsProducer() const { return !m_bTalent; }
    int32_t GetState() const override { return m_nState; }
    int32_t GetConnectTarget() override;
    CRefString GetName() const override { return m_name; }
    bool IsFree() const override;
    bool AttachDirDevice(HDirDeviceBase device) override;
    void SetSeizedLine(int32_t line) override;
    void ConnectLine(CStudioLine& line) override;
    CStudio* GetStudio() const { return m_pStudio; }
    // The own device's audio endpoint, or null.
    Route64* GetRoute64() const;
    // The studio sends the line's state to this director.
    void UpdateLine(int32_t line);
    // The line as the studio shows it to this director; false when not attached or for a line
    // outside the studio. Each out value only when asked for.
    bool GetLineStatus(int32_t line, uint16_t* state, uint32_t* seconds, int32_t* column);
    // The caller id and the called number of a line in use; empty otherwise or when not attached.
    CRefString GetLineCallerId(int32_t line);
    CPhoneNumber GetLineCalledNumber(int32_t line);

    // The studio's notifications: each is relayed to both devices.
    void DelayDump(bool on) override;
    // Another director's text, shown on this director's devices.
    void PostText(int32_t textType, int32_t line, const char* text) override;
    void RingLine(const char* callerId, int32_t line) override;
    void AnswerLine(const char* callerId, int32_t line, int32_t column) override;
    void LineState(int32_t line, int32_t column, uint16_t state, uint32_t seconds) override;
    void DropLine(const char* callerId, int32_t line) override;
    void SelectLine(const char* callerId, int32_t line, int32_t column) override;
    void SeizeLine(int32_t line, int32_t column) override;
    void SetBusyAll(bool on) override;
    // Passes the notification to both devices.
    void Relay(const DeviceNotification& notification) const;

    // The state machine, on the "CApplication" thread.
    void SetState(State state);
    // The handset's position: up takes the call to the handset, down to the speaker or idle.
    void OnHandset(bool up);
    // The speaker key.
    void Handsfree();
    void EnableHandsfree();
    // Drops the director's active line in the column (hang-up: the handset or speaker went idle).
    void DropActive(bool hangUp, int32_t column, int32_t line);
    // The full refresh: every line's state and the indicators.
    void OnReconnect();

private:
    // Both device handles, own device first, read under the lock.
    struct Devices {
        HDirDeviceBase own;
        HDirDeviceBase second;
    };
    Devices GetDevices() const;
    // Holds a reference for the message and hands it to the application; nothing without one.
    template <class Post>
    void PostToPump(Post post);
    void DispatchOnPump(const CAppButtonMsg& message);
    // The buttons the director handles itself, and those that are requests to its studio; false
    // for a button neither knows.
    bool RunOwnButton(const CAppButtonMsg& message);
    bool PassButtonToStudio(const CAppButtonMsg& message);
    void OnDialKey(char key);
    void OnSelectLine(int32_t line, int32_t column);
    // The message's column, as the studio numbers it.
    int32_t MapColumn(int32_t column) const;
    void ConnectToHandset(CStudioLine& line);
    void ConnectToHandsfree(CStudioLine& line);
    void ConnectToDevice(CStudioLine& line, bool handset);
    // Leaves the studio once no device is left.
    void DetachFromStudioOnPump();
    HCallDirector Self() { return HCallDirector(static_cast<CCallDirectorBase*>(this)); }

    const CRefString m_name;
    int32_t m_nSeizedLine = -1;
    CApplication* const m_pApplication;
    CStudio* m_pStudio;
    mutable CCritSect m_lock;
    HDirDeviceBase m_ownDevice;     // guarded by m_lock
    HDirDeviceBase m_secondDevice;  // guarded by m_lock
    State m_nState = kIdle;
    const bool m_bTalent;
    bool m_bHandsetUp = false;
    bool m_bSpeaker = false;  // on in SPEAKER1 and SPEAKER2
    bool m_bMute = false;
    bool m_bFirstKey = true;
    const bool m_bWideStudio;
    // Set while a refresh waits on the pump; cleared when its message is dispatched.
    std::atomic<bool> m_bRefreshWaiting{false};
};
