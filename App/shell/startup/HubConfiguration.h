// CHubConfiguration: the hub-wide values that start-up reads (host id, ports, storage path) with
// the defaults the text configuration file may give them, and what the configuration reader
// creates for start-up to register: the studios with their hybrids, the configured phone lines and
// the configured desk consoles.
//
// Threading and lifetime: filled on the start-up thread before the services start, read-only
// afterwards; the hub's start-up owns it and releases what it holds at teardown, after every
// thread that could reach those objects has stopped.
#pragma once

#include "HubAudio/Hybrid.h"
#include "NetAccess/NetLine.h"
#include "directors/ap/APSettings.h"
#include "objects/interfaces/HDirDeviceBase.h"
#include "objects/interfaces/HPhoneLine.h"
#include "objects/interfaces/HStudio.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CHubConfiguration {
public:
    static constexpr uint32_t kDefaultHostId = 1;
    static constexpr uint16_t kDefaultBasePort = 7000;
    static constexpr uint16_t kDefaultAdvertisePort = 8100;

    CHubConfiguration();
    ~CHubConfiguration();
    CHubConfiguration(const CHubConfiguration&) = delete;
    CHubConfiguration& operator=(const CHubConfiguration&) = delete;

    // Lets the studios, phone lines, desk consoles and hybrids go (teardown, threads stopped).
    void ReleaseObjects();

    // Defaults of the registry's "HostID", "BasePort", "AdvPort" and "APPort".
    uint32_t m_hostId = kDefaultHostId;
    uint16_t m_basePort = kDefaultBasePort;
    uint16_t m_advertisePort = kDefaultAdvertisePort;
    uint32_t m_apPort = kDefaultAPPort;

    // The remote connection manager's device index of this hub's own endpoints; -1 until
    // start-up allocates it.
    int32_t m_deviceIndex = -1;

    // Set while the configuration file asks for simulated lines in place of the boards.
    bool m_bSimulatedLines = false;

    std::vector<HStudio> m_studios;
    std::vector<HPhoneLine> m_configuredLines;
    // The desk consoles of D lines, with the names the test receiver finds them by.
    struct Desk {
        std::string name;
        HDirDeviceBase device;
    };
    std::vector<Desk> m_desks;
    // The studios' hybrids; they live as long as the studios.
    std::vector<std::unique_ptr<CHybrid>> m_hybrids;
    // The configured phone lines' simulated network lines, when the file asks for them; they
    // live as long as the phone lines.
    std::vector<std::unique_ptr<CNetLine>> m_simLines;
};
