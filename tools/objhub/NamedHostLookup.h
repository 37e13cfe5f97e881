// CNamedHostLookup: the host lookup of an objhub given --name: this computer answers to that
// name, so several hubs on one machine (each in its own network namespace) have names of their
// own. Every other lookup goes to the system.
#pragma once

#include "platform/Socket.h"

#include <string>

class CNamedHostLookup final : public platform::HostLookup {
public:
    CNamedHostLookup(std::string name, platform::HostLookup& system) : m_name(std::move(name)), m_system(system) {}

    bool OwnHostName(char* buffer, size_t size) override;
    bool ResolveIPv4(const char* name, uint32_t* address) override { return m_system.ResolveIPv4(name, address); }

private:
    const std::string m_name;
    platform::HostLookup& m_system;
};
