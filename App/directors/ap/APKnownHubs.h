// The hubs the object directory knows, with their names and their studios, taken under the
// directory's read lock so that the studios can be asked afterwards without holding it.
#pragma once

#include "foundation/RefString.h"
#include "objects/interfaces/HStudioBase.h"

#include <cstdint>
#include <vector>

struct SKnownHub {
    uint32_t hostId = 0;
    CRefString name;
    std::vector<HStudioBase> studios;
};

// The known hubs in the directory's order, each with its studios in the directory's order.
std::vector<SKnownHub> CollectKnownHubs();
