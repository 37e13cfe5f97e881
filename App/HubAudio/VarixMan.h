// The Varix manager: finds and opens every Varix device of this hub at start-up, resets them,
// and keeps them in a table of at most 64, with one read event and one link-up counter each.
//
// Threading: OpenVarixs, StartQuorral, StopQuorral and CloseVarixs run on the start-up thread;
// between opening and closing the table is read-only and any thread may look devices up.
#pragma once

#include <cstdint>

class CVarix;

inline constexpr int32_t kMaxVarixDevices = 64;

// Opens "\\.\Varix<card>_<unit>" for card 0 to 63 and unit 0 to 3 in order; the first name that
// fails to open ends the search. With the simulated device set, one more device without a driver
// is opened. Returns the number of devices opened.
int32_t OpenVarixs();
// Reset on every device, 250 ms, then Unreset on every device.
void ResetVarixs();
// Starts the HDLC parser thread and the Quorral poll over the open devices (nothing without
// devices, or when they run already).
void StartQuorral();
// Stops the parser and the poll; CloseVarixs does it too.
void StopQuorral();
// Stops the Quorral threads and destroys every device (teardown and tests); the table is empty
// afterwards.
void CloseVarixs();

int32_t GetVarixCount();
// The device in table position `slot`, or null.
CVarix* GetVarix(int32_t slot);
// Link-up events seen for the device in table position `slot`.
uint32_t GetVarixLinkUps(int32_t slot);
void CountVarixLinkUp(int32_t slot);

// The simulated device that the text configuration reader asks for: OpenVarixs then opens one
// device of its own, whose far end is the given hub and device.
void SetSimulatedVarix(bool enabled, uint32_t remoteHost, int32_t remoteDevice);
