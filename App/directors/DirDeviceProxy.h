// CDirDeviceProxy: a director device of another hub as a director of this hub drives it; each
// device operation is one one-way request to that hub (4002 to 4021), the name and the route are
// asked for (4000, 4001). The name is asked for once and kept.
//
// Threading: any thread may use the proxy; the name and route are guarded by the proxy's lock,
// which is never held while a request is under way.
#pragma once

#include "HubAudio/Route64.h"
#include "foundation/CritSect.h"
#include "foundation/RefString.h"
#include "objects/directory/HNetObj.h"
#include "objects/interfaces/DirDeviceBase.h"

class CProxyRequest;

class CDirDeviceProxy : public CDirDeviceBase {
public:
    static constexpr const char* kClassName = "CDirDeviceProxy";

    CDirDeviceProxy() = default;

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || CDirDeviceBase::IsKindOf(name);
    }

    // Requests go to the far device only; this writes the error line and an assertion.
    void Dispatch(CMessage& request) override;

    void SetMode(bool on) override;
    void SetSpeaker(bool on) override;
    void SetRecord(int32_t value) override;
    void SetBusyAll(bool on) override;
    void SetTransfer(bool on) override;
    void SetMute(bool on) override;
    void SetRingMute(bool on) override;
    void SetDelayDump(bool on) override;
    void SetHandset(bool on) override;
    void SetFlag4011(bool on) override;
    void LineState(int32_t line, int32_t column, int32_t state, int32_t time) override;
    void SeizeLine(int32_t line, int32_t column) override;
    // Texts longer than a console's fields are cut before they go.
    void RingLine(const char* callerId, int32_t line) override;
    void DropLine(const char* callerId, int32_t line) override;
    void AnswerLine(const char* callerId, int32_t line, int32_t column) override;
    void SelectLine(const char* callerId, int32_t line, int32_t column) override;
    void DialKey(char key) override;
    void Notify4019() override;
    void ShowChange(const char* newShow, const char* oldShow) override;
    void Text(int32_t textType, const char* text, int32_t line) override;
    // Asks the far device for its route; null when it does not answer. A route reference out of
    // range is refused with a trace and leaves the route as it was.
    Route64* GetRoute64() override;
    // Asked for while the kept name is empty; the empty text when the far device does not answer.
    CRefString GetName() override;

private:
    void SendFlag(int32_t id, bool on);
    // Sends one-way and writes the error line when that fails.
    void SendOrReport(CProxyRequest& request);

    CCritSect m_lock;
    CRefString m_name;                      // guarded by m_lock
    Route64 m_route{EndpointMode::kPlain};  // its address guarded by m_lock
};

// Makes a new, unregistered device proxy for the proxy helper of director devices.
HNetObj MakeDirDeviceProxy();
