// The operator console's settings under the subkey "Telnet" of the hub's settings key.
#include "RegistryAccess/TelnetSettings.h"

#include "RegistryAccess/RegKey.h"

STelnetSettings ReadTelnetSettings(CRegKey& root) {
    STelnetSettings settings;
    settings.maxClients = root.GetDword(kTelnetSubkey, kTelnetMaxClientsValue, kDefaultTelnetMaxClients);
    settings.port = root.GetDword(kTelnetSubkey, kTelnetPortValue, kDefaultTelnetPort);
    settings.login = root.GetString(kTelnetSubkey, kTelnetLoginValue, kDefaultTelnetLogin);
    return settings;
}
