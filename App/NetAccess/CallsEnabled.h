// The board manager's calls-enabled flag: false until the boards start, then
// true when at least one board was located. Every outgoing line operation is
// refused while it is false. Any thread may read it.
#pragma once

#include <atomic>

extern std::atomic<bool> g_bCallsEnabled;
