// CCallDirDeviceTest: the test director device. It mirrors every operation its director calls on
// it as a tagged datagram to an outside test program (CTestDeviceLink), which answers with button
// presses through the device's upcalls. Device requests from other hubs (4002 to 4020) are
// dropped; the name, the route and texts are served as by every device.
//
// Threading: operations run on the thread of the director that calls them; the link serialises
// the sends.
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
    void RingLine(const char* callerId, int32_t line) override;
    void DropLine(const char* callerId, int32_t line) override;
    void AnswerLine(const char* callerId, int32_t line, int32_t column) override;
    void SelectLine(const char* callerId, int32_t line, int32_t column) override;
    void DialKey(char key) override;
    void Notify4019() override;
    void ShowChange(const char* newShow, const char* oldShow) override;
    void Text(int32_t textType, const char* text, int32_t line) override;

    // The companding law the test program reports, sent back as message 19.
    void SetLaw(int32_t law);
    // The host the test program's console runs on, as its receiver reports it.
    void SetConsoleHost(uint32_t hostId) { m_nConsoleHost = hostId; }
    uint32_t GetConsoleHost() const { return m_nConsoleHost; }

protected:
    // Device operations that other hubs send to a test device are dropped.
    void ServeNotification(const DeviceRequest&) override {}

private:
    void SendFlag(int32_t id, bool on);
    // Adds "HOST", "DEST" and "DIR" and sends the record on the process link; the result is not
    // looked at.
    void Send(CTaggedRecord& record);

    uint32_t m_nConsoleHost = 0;
};
