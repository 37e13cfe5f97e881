// HHandleBase: the class test and ordering shared by all handles.
#include "objects/directory/HandleBase.h"

#include <cstdint>

bool HHandleBase::IsKindOf(const char* name) const {
    const CNetObj* body = GetBody();
    return body != nullptr && body->IsKindOf(name);
}

bool HHandleBase::operator>(const HHandleBase& other) const {
    return reinterpret_cast<uintptr_t>(GetBody()) > reinterpret_cast<uintptr_t>(other.GetBody());
}
