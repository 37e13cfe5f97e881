// Session work run near the object it calls.
#include "directors/ap/APAppCall.h"

#include "objects/directory/HNetObj.h"

bool RunNearObject(const HNetObj& object, const std::function<void()>& work) {
    if (object.IsLocal())
        return RunOnApplication(work);
    work();
    return true;
}
