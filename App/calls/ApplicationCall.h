// Running a piece of work on the "CApplication" thread, where call-handling objects do all their
// work, and waiting for it.
#pragma once

#include <functional>

// Runs the work on the application's pump and waits until it has run. Without an application,
// or on the pump's own thread, it runs at once on the calling thread. False, with the work not
// run, when the application goes away before its pump reaches the work.
[[nodiscard]] bool RunOnApplication(const std::function<void()>& work);
