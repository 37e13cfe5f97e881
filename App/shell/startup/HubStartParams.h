// CHubStartParams: what the shell hands the hub's main thread: the version text, the stop flag the
// shell sets when the program is asked to close, and the choices of the command line.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

struct HubStartOptions {
    // The text configuration file; empty for none.
    std::string configFile;
    // Runs the test receiver (rings and console buttons from a test program, unauthenticated).
    bool testReceiver = false;
    // Runs the board-level maintenance console on its port (the "MaintenancePort" setting).
    bool maintenanceConsole = false;
    // Ports that override the registry's settings.
    std::optional<uint16_t> telnetPort;
    std::optional<uint16_t> apPort;
    std::optional<uint16_t> basePort;
    std::optional<uint16_t> advertisePort;
};

struct CHubStartParams {
    const char* version = "";
    // Set to 1 by the shell when the program is to close; start-up polls it.
    std::atomic<uint8_t> stop{0};
    HubStartOptions options;
};
