// CAppDirBase: the interface of a director attached to a studio, local or the proxy of another hub's.
#pragma once

#include "objects/directory/NetObj.h"
#include "objects/interfaces/HDirDeviceBase.h"

#include <cstdint>

// Every director, local or proxy, derives from this class and is built with object type
// OT_DIRECTOR. TAppDirHandle reaches these operations through this interface, and calls them only
// when the handle has a body.
class CAppDirBase : public CNetObj {
public:
    static constexpr const char* kClassName = "CAppDirBase";

    CAppDirBase() : CNetObj(OT_DIRECTOR) {}

    const char* GetClassName() const override { return kClassName; }
    // Answers true for "CAppDirBase" and for any name CNetObj::IsKindOf accepts, so each derived
    // class adds one name to the chain.
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CNetObj::IsKindOf(name); }

    // Pure virtual: each director, whether local or a proxy, must supply every console operation
    // below.
    virtual void DetachDirDevice(HDirDeviceBase device) = 0;
    virtual void UpdateAll() = 0;
    virtual void LineButton(int32_t line, int32_t column) = 0;
    virtual void HoldButton(int32_t column) = 0;
    virtual void DropButton(int32_t column) = 0;
    virtual void DialKey(char key) = 0;
    virtual void Handset(bool up) = 0;
    virtual void NextButton() = 0;
    virtual void SpeakerButton() = 0;
    virtual void BusyAllButton() = 0;
    virtual void RecordButton() = 0;
    virtual void DelayDumpButton(bool down) = 0;
    virtual void TransferButton() = 0;
    virtual void MuteButton() = 0;
    virtual void SetModeNegated(bool on) = 0;
    virtual void SetMode(bool on) = 0;
    virtual void Text(int32_t textType, int32_t line, const char* text) = 0;
};
