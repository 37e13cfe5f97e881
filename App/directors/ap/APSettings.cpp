// The console service's settings from the hub's settings key.
#include "directors/ap/APSettings.h"

#include "RegistryAccess/NetRegCommon.h"
#include "RegistryAccess/RegKey.h"
#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kApServer);

SAPSettings MakeAPSettings(uint32_t port, uint32_t maxConnections, uint32_t maxSessions, const char* prefix) {
    SAPSettings settings;
    // A value that does not fit in 16 bits is not cast, because 65536 would truncate to port 0,
    // which the header reads as no console service; the default from SAPSettings stays instead.
    if (port > 0xFFFF)
        TRACE_ERROR("APServer: \"%s\" %u is no port; using %u\n", kAPPortValue, port, kDefaultAPPort);
    else
        settings.port = static_cast<uint16_t>(port);
    settings.maxConnections = maxConnections;
    settings.maxSessions = maxSessions;
    settings.masterUserPrefix = prefix != nullptr ? prefix : kDefaultMasterUserPrefix;
    return settings;
}

SAPSettings ReadAPSettings() {
    CRegKey key;
    // A key that cannot be opened yields every default, without a trace.
    if (!key.Open(kHubSettingsKey, false, false))
        return SAPSettings();
    const uint32_t port = key.GetDword("", kAPPortValue, kDefaultAPPort);
    const uint32_t connections = key.GetDword("", kAPMaxConnectionsValue, kDefaultAPMaxConnections);
    const uint32_t sessions = key.GetDword("", kAPMaxSessionsValue, kDefaultAPMaxSessions);
    const std::string prefix = key.GetString("", kMasterUserPrefixValue, kDefaultMasterUserPrefix);
    // prefix outlives this call to MakeAPSettings, which copies the text into the settings before
    // the pointer goes away.
    return MakeAPSettings(port, connections, sessions, prefix.c_str());
}
