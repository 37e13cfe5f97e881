// CLineManagerGroup: the hub's map from phone numbers to the line managers of every hub, as the
// object layer calls it. Call handling owns the one group of the hub and implements it.
//
// Threading: the group belongs to the "CApplication" thread; line-manager proxies call it there
// when the line-manager proxy helper binds or unbinds them.
#pragma once

#include "objects/interfaces/HLineManagerBase.h"

class CPhoneNumber;

class CLineManagerGroup {
public:
    virtual ~CLineManagerGroup() = default;

    // Maps the number to the line manager.
    virtual void MapLineManager(const CPhoneNumber& number, HLineManagerBase lineManager) = 0;
    // Removes every mapping of the line manager, then tells the studios that their available
    // lines changed.
    virtual void UnmapLineManager(HLineManagerBase lineManager) = 0;
};
