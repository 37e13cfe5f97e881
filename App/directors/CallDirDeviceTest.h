// CCallDirDeviceTest: the test director device. It mirrors every notification of its director as
// a tagged datagram to an outside test program (CTestDeviceLink), which answers with button
// presses through the device's upcalls. Device requests from other hubs (4002 to 4020) are
// dropped; the name, the route and texts are served as by every device.
//
// Threading: notifications run on the thread of the director that gives them; the link
// serialises the sends.
#pragma once

#include "directors/DirDevice.h"

#include <cstdint>

class CTaggedRecord;

class CCallDirDeviceTest : public CDirDevice {
public:
    static constexpr const char* kClassName = "CCallDirDeviceTest";

    explicit CCallDirDeviceTest(const char* name);

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CDirDevice::IsKindOf(name); }

    // Sends the notification's record: its test message number and its console fields.
    void Notify(const DeviceNotification& notification) override;

    // The companding law the test program reports, sent back as message 19.
    void SetLaw(int32_t law);
    // The host the test program's console runs on, as its receiver reports it.
    void SetConsoleHost(uint32_t hostId) { m_nConsoleHost = hostId; }
    uint32_t GetConsoleHost() const { return m_nConsoleHost; }

protected:
    // Of what other hubs send to a test device, only texts are shown.
    void ServeNotification(const DeviceNotification& notification) override;

private:
    // Adds "HOST", "DEST" and "DIR" and sends the record on the process link; the result is not
    // looked at.
    void Send(CTaggedRecord& record);

    uint32_t m_nConsoleHost = 0;
};
