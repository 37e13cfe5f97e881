// The start and stop of the board-level maintenance console: its server with
// two sessions, its trace dispatcher, and the feed that copies the board
// layer's trace lines to the sessions that trace. The hub does not start it
// on its own; a maintenance build (the hub's option) does.
//
// Threading: start and stop may be called from any thread, one at a time
// each; MaintenanceSendText from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TelnetServer/maintenance/MaintenanceTimings.h"

class CTelnetServer;

// The hub settings' value, in the "Telnet" subkey, that holds the port.
inline constexpr char kMaintenancePortValue[] = "MaintenancePort";

// The console's port: the setting, or 9999 when it is missing or no port.
[[nodiscard]] uint16_t ReadMaintenancePort();

// Starts the console on the port on every local address. False, with
// nothing started, when a console runs already or the port cannot be had.
[[nodiscard]] bool StartMaintenanceConsole(uint16_t port);
// The same on one address (host byte order) and with the given limits; port
// 0 takes a free port (see MaintenanceConsolePort).
[[nodiscard]] bool StartMaintenanceConsoleOn(uint32_t address, uint16_t port, const SMaintenanceTimings& timings);
// Ends every session, the dispatcher and the server, and waits for their
// threads; nothing when the console does not run.
void StopMaintenanceConsole();

// The port the console listens on; 0 when it does not run.
[[nodiscard]] uint16_t MaintenanceConsolePort();
// The running console's server, for inspection; null when none runs. Valid
// until the console is stopped.
[[nodiscard]] CTelnetServer* MaintenanceServer();
// Hands text to the sessions whose trace level is above 0; nothing when the
// console does not run.
void MaintenanceSendText(const char* text, std::size_t length);
// Texts the dispatcher dropped since the console started.
[[nodiscard]] uint64_t MaintenanceDroppedTexts();
