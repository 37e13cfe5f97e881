// The "CApplication" thread as the thread checks of call handling and the directors know it.
#pragma once

#include "foundation/ThreadCheck.h"

// Held by the application's pump while its loop runs; a test that drives call-handling objects
// without the pump holds it on its own thread.
CThreadRole& ApplicationThread();

// The first line of a method that runs on the "CApplication" thread only.
#define CHECK_ON_PUMP() CHECK_ON_THREAD(ApplicationThread())
