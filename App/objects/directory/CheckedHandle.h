// TCheckedHandle: the typed handle that attaches to a body only after a class-name check.
#pragma once

#include "objects/directory/HNetObj.h"

// Derived names its body class with a static kCheckedName; a checked construction from any handle
// holds the source's body only when the body answers IsKindOf for that name, and is silently
// empty otherwise. The handle converts to an HNetObj that counts one more reference.
template <class Derived, class Body>
class TCheckedHandle : public THandle<Body> {
public:
    using THandle<Body>::THandle;
    TCheckedHandle() = default;
    TCheckedHandle(const TCheckedHandle&) = default;
    TCheckedHandle& operator=(const TCheckedHandle&) = default;

    explicit TCheckedHandle(const HHandleBase& source) {
        if (source.IsKindOf(Derived::kCheckedName))
            this->AttachChecked(source.GetBody());
    }

    operator HNetObj() const { return HNetObj(this->m_pBody); }
};
