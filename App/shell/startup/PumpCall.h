// Runs a function on the "CApplication" thread and waits for it, for start-up work on objects
// that live on that thread (the studios of the configuration file).
#pragma once

#include <functional>

// Runs the function on the application pump after everything posted before it; without a
// running application it runs on the calling thread.
void RunOnApplicationPump(const std::function<void()>& function);
