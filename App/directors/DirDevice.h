// CDirDevice: the common part of every director device of this hub: its name, its audio
// endpoint, the server side of the device requests of other hubs (4000 to 4021), and the button
// upcalls that hand a console's presses to the director the device is attached to.
//
// A concrete device (a network console, the desk simulator, the test device) implements Notify,
// which tells the console what its director's state is. Notify is called on the director's
// thread (the "CApplication" pump) or, for a request of another hub, on the service thread that
// received it.
//
// Threading and lifetime: reference-counted like every network object. AttachAppDir and the
// button upcalls may be called from any thread; the attached director is guarded by the
// device's lock, which is never held while the director is called.
#pragma once

#include "HubAudio/Route64.h"
#include "foundation/CritSect.h"
#include "foundation/RefString.h"
#include "objects/interfaces/DirDeviceBase.h"
#include "objects/interfaces/HAppDirBase.h"

#include <cstdint>

class CMessage;

class CDirDevice : public CDirDeviceBase {
public:
    static constexpr const char* kClassName = "CDirDevice";

    explicit CDirDevice(const char* name);
    ~CDirDevice() override;

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || CDirDeviceBase::IsKindOf(name);
    }

    // A request of another hub, on the service thread: 4000 and 4001 are answered, 4002 to 4021
    // are served as the notification of their id; any other id is ignored. A request whose line,
    // column, state or text does not fit a console is refused with a trace.
    void Dispatch(CMessage& request) override;

    Route64* GetRoute64() override { return &m_route; }
    CRefString GetName() override { return m_name; }

    // The director the button upcalls go to; an empty handle detaches.
    void AttachAppDir(const HAppDirBase& director);
    HAppDirBase GetAppDir() const;

    // The button upcalls: each forwards to the attached director and does nothing without one.
    void UpdateAll();
    void LineButton(int32_t line, int32_t column);
    void HoldButton(int32_t column);
    void DropButton(int32_t column);
    void DialKeyButton(char key);
    void Handset(bool up);
    void NextButton();
    void SpeakerButton();
    void BusyAllButton();
    void RecordButton();
    void DelayDumpButton(bool down);
    void TransferButton();
    void MuteButton();
    void SetModeNegatedButton(bool on);
    void SetModeButton(bool on);

protected:
    // The server side of the one-way requests 4002 to 4021, after their fields were checked: the
    // notification is shown. A device that drops what other hubs send overrides it.
    virtual void ServeNotification(const DeviceNotification& notification);

private:
    // The answers to 4000 and 4001.
    void ServeName(const CMessage& request);
    void ServeRoute(const CMessage& request);

    const CRefString m_name;
    Route64 m_route{EndpointMode::kPlain};
    mutable CCritSect m_lock;
    HAppDirBase m_director;  // guarded by m_lock
};
