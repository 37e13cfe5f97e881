// CDirDeviceBase: the interface of a director device (a console, a simulator, or the proxy of
// another hub's device).
#pragma once

#include "foundation/RefString.h"
#include "objects/directory/NetObj.h"

#include <cstdint>

class Route64;

class CDirDeviceBase : public CNetObj {
public:
    static constexpr const char* kClassName = "CDirDeviceBase";

    CDirDeviceBase() : CNetObj(OT_DIR_DEVICE) {}

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CNetObj::IsKindOf(name); }

    virtual void SetMode(bool on) = 0;
    virtual void SetSpeaker(bool on) = 0;
    // The value the director gives, passed on unchanged (1 on, 0 off).
    virtual void SetRecord(int32_t value) = 0;
    virtual void SetBusyAll(bool on) = 0;
    virtual void SetTransfer(bool on) = 0;
    virtual void SetMute(bool on) = 0;
    virtual void SetRingMute(bool on) = 0;
    virtual void SetDelayDump(bool on) = 0;
    virtual void SetHandset(bool on) = 0;
    virtual void SetFlag4011(bool on) = 0;
    virtual void LineState(int32_t line, int32_t column, int32_t state, int32_t time) = 0;
    virtual void SeizeLine(int32_t line, int32_t column) = 0;
    virtual void RingLine(const char* callerId, int32_t line) = 0;
    virtual void DropLine(const char* callerId, int32_t line) = 0;
    virtual void AnswerLine(const char* callerId, int32_t line, int32_t column) = 0;
    virtual void SelectLine(const char* callerId, int32_t line, int32_t column) = 0;
    virtual void DialKey(char key) = 0;
    virtual void Notify4019() = 0;
    virtual void ShowChange(const char* newShow, const char* oldShow) = 0;
    virtual void Text(int32_t textType, const char* text, int32_t line) = 0;
    // The device's audio endpoint, or null when it has none.
    virtual Route64* GetRoute64() = 0;
    // A copy of the device's name, since a proxy answers it from a cache.
    virtual CRefString GetName() = 0;
};
