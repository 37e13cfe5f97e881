// CAppDirProxy: a director of another hub as this hub's consoles use it; each operation is one
// one-way request to that hub (5000 to 5015).
//
// Threading: any thread may use the proxy; it keeps no state of its own.
#pragma once

#include "objects/directory/HNetObj.h"
#include "objects/interfaces/AppDirBase.h"

class CProxyRequest;

class CAppDirProxy : public CAppDirBase {
public:
    static constexpr const char* kClassName = "CAppDirProxy";

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CAppDirBase::IsKindOf(name); }

    // Requests go to the far director only; this writes the error line and an assertion.
    void Dispatch(CMessage& request) override;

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
    // Sent as the negated flag of SetModeNegated's request, which the far director dispatches.
    void SetMode(bool on) override;
    // The text goes straight to the far director's devices; a text longer than a console's field
    // is cut.
    void Text(int32_t textType, int32_t line, const char* text) override;

private:
    void SendId(int32_t id);
    // Sends one-way and writes the error line when that fails.
    void SendOrReport(CProxyRequest& request);
};

// Makes a new, unregistered director proxy for the proxy helper of directors.
HNetObj MakeAppDirProxy();
