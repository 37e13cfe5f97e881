// Running a piece of session work on the "CApplication" thread, where studios and directors do
// all their work, and waiting for it.
#pragma once

#include <functional>

// Runs the work on the application's pump and waits until it has run. Without an application,
// or on the pump's own thread, it runs at once on the calling thread. False, with the work not
// run, when the application goes away before its pump reaches the work.
[[nodiscard]] bool RunOnApplication(const std::function<void()>& work);

class HNetObj;

// Runs work that calls the object: on the application's pump for an object of this hub, on the
// calling thread for the proxy of another hub's (whose calls wait for the network and must not
// hold the pump). False when the work could not run.
[[nodiscard]] bool RunNearObject(const HNetObj& object, const std::function<void()>& work);
