// The phone lines of the configuration file's P lines made into remote simulated lines, for hubs
// run without boards (tests): each line's operations go as records to the hub's datagram link.
//
// Threading: start-up's thread, under the object directory's write lock.
#pragma once

#include "objects/directory/ObjDirLock.h"
#include "shell/startup/HubConfiguration.h"

class CDatagramLink;

namespace configured_sim_lines {

// Gives every configured phone line a remote simulated line numbered from 0 in file order,
// registers the phone line and the simulated line (under a device index of its own) and busies
// the simulated line out of its not-ready state, so that each starts idle. The simulated lines
// are kept by the configuration and send on the link, which outlives them.
void CreateConfiguredSimLines(CObjDirWriteLock& directory, CHubConfiguration& configuration, CDatagramLink& link);

}  // namespace configured_sim_lines
