// ProxyFactory: how the proxy helper of a type whose proxy class lives in a higher layer (the
// directors' and the audio system's) gets its proxies: that layer hands it a function at start-up.
#pragma once

#include "objects/directory/HNetObj.h"

// Makes a new, unregistered proxy and returns the only handle on it; empty when none can be made.
using ProxyFactory = HNetObj (*)();
