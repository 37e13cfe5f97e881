// CFarLineStates: whether each line of another hub is idle or in use, asked once for one count
// of the pool. A far line answers over the network, and a pool update counts every number of
// every pending line again: a hub that learns another's 23 lines of two numbers would ask each of
// them 46 times over, and the other hub, answering a thousand requests at once, answers late.
// Lines of this hub are asked each time, as their answers cost nothing.
#pragma once

#include "objects/interfaces/HPhoneLineBase.h"

#include <map>

class CFarLineStates {
public:
    enum class State { Idle, InUse, Neither };

    State Of(const HPhoneLineBase& line);

private:
    struct Asked {
        HPhoneLineBase line;  // held, so that no other line takes the address while it is kept
        State state;
    };
    std::map<const CNetObj*, Asked> m_asked;
};
