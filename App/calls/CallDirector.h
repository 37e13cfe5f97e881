// CCallDirectorBase: what a studio asks of the directors attached to it: their role and state,
// where a selected call goes, and the notifications each relays to its consoles. The director
// layer implements it; a studio makes its directors through the factory that layer installs.
//
// Threading: every operation runs on the "CApplication" thread.
#pragma once

#include "foundation/RefString.h"
#include "objects/directory/CheckedHandle.h"
#include "objects/interfaces/AppDirBase.h"
#include "objects/interfaces/HDirDeviceBase.h"

#include <cstdint>

class CStudio;
class CStudioLine;

// Where a director wants a selected line.
enum ConnectTarget : int32_t {
    CONNECT_UNKNOWN = 0,
    CONNECT_HANDSET = 1,
    CONNECT_SPEAKER = 2,
    CONNECT_HYBRID = 3,
};

class CCallDirectorBase : public CAppDirBase {
public:
    static constexpr const char* kClassName = "CCallDirectorBase";

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CAppDirBase::IsKindOf(name); }

    // The talent flag: a talent puts calls on air, a producer screens them.
    virtual bool IsTalent() const = 0;
    // 0 while the director's handset and speaker are idle.
    virtual int32_t GetState() const = 0;
    virtual int32_t GetConnectTarget() = 0;
    virtual CRefString GetName() const = 0;
    // True while no director device is attached.
    virtual bool IsFree() const = 0;
    // Takes a further device (a network console joining a named director); false when refused.
    virtual bool AttachDirDevice(HDirDeviceBase device) = 0;
    // Remembers the line the director seized for an outgoing call.
    virtual void SetSeizedLine(int32_t line) = 0;
    // Connects the line to the director's own handset or speaker.
    virtual void ConnectLine(CStudioLine& line) = 0;
    virtual void DelayDump(bool on) = 0;
    virtual void PostText(int32_t textType, int32_t line, const char* text) = 0;

    // Notifications relayed to the director's consoles.
    virtual void RingLine(const char* callerId, int32_t line) = 0;
    // The caller of a line whose call has been answered, told before each of its states.
    virtual void AnswerLine(const char* callerId, int32_t line, int32_t column) = 0;
    virtual void LineState(int32_t line, int32_t column, uint16_t state, uint32_t seconds) = 0;
    virtual void DropLine(const char* callerId, int32_t line) = 0;
    virtual void SelectLine(const char* callerId, int32_t line, int32_t column) = 0;
    virtual void SeizeLine(int32_t line, int32_t column) = 0;
    virtual void SetBusyAll(bool on) = 0;
};

// The handle on a director of this hub.
class HCallDirector : public TCheckedHandle<HCallDirector, CCallDirectorBase> {
public:
    static constexpr const char kCheckedName[] = "CCallDirectorBase";

    using TCheckedHandle::TCheckedHandle;

    CCallDirectorBase* operator->() const { return GetTypedBody(); }
};

// Makes a director for the studio with its first device; an empty handle when it cannot.
using DirectorFactory = HCallDirector (*)(CStudio& studio, HDirDeviceBase device, const char* name, bool talent,
                                          bool threeColumns);
void SetDirectorFactory(DirectorFactory factory);
DirectorFactory GetDirectorFactory();
