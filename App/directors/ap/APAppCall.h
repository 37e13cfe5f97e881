// Running a piece of session work near the object it calls: on the "CApplication" thread for
// this hub's studios and directors, on the session's thread for another hub's.
#pragma once

#include "calls/ApplicationCall.h"

#include <functional>

class HNetObj;

// Runs work that calls the object: on the application's pump for an object of this hub, on the
// calling thread for the proxy of another hub's (whose calls wait for the network and must not
// hold the pump). False when the work could not run.
[[nodiscard]] bool RunNearObject(const HNetObj& object, const std::function<void()>& work);
