// CDirDeviceDDSim: the desk simulator, a scripted console that screens calls by itself. It keeps
// the states of the studio's twelve lines as its director reports them, and each DoWork step
// presses its director's buttons after a fixed delay: it takes a ringing call to the handset,
// readies it for air, drops held callers; in ready-hold mode it takes calls from ready hold and
// holds them for the producer.
//
// Threading: Notify (from the director) and DoWork must run on one thread, the director's
// ("CApplication"); the simulator does no locking.
#pragma once

#include "directors/DirDevice.h"
#include "directors/WorkTarget.h"
#include "foundation/TickTimer.h"

#include <array>
#include <cstdint>

class CDirDeviceDDSim : public CDirDevice, public CWorkTarget {
public:
    static constexpr const char* kClassName = "CDirDeviceDDSim";
    static constexpr int32_t kLines = 12;
    // The delay between a script step and the next press, in milliseconds.
    static constexpr uint32_t kStepDelayMs = 10000;

    // The script states.
    enum Script : int32_t {
        kWaiting = 0,
        kScreening = 1,
        kDroppingHeld = 2,
        kHoldingFromReady = 3,
    };

    explicit CDirDeviceDDSim(const char* name);

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CDirDevice::IsKindOf(name); }

    void SetReadyHoldMode(bool on) { m_bReadyHoldMode = on; }
    Script GetScript() const { return m_nScript; }
    int32_t GetHandsetLine() const { return m_nHandsetLine; }
    // True when one of the twelve stored line states is the code.
    bool FindLineInState(int32_t code) const;

    // One step of the script.
    void DoWork() override;

    // Of what a director shows, only line states are of use to the script.
    void Notify(const DeviceNotification& notification) override;

private:
    // Stores the line's state and follows the handset line.
    void LineState(int32_t line, int32_t column, int32_t state);
    // A step of a script that waits out its delay.
    void FinishStep();
    void StartScreening();

    bool m_bReadyHoldMode = false;
    Script m_nScript = kWaiting;
    int32_t m_nHandsetLine = -1;
    std::array<int32_t, kLines> m_lineStates{};
    CTickTimer m_stepTimer;
};
