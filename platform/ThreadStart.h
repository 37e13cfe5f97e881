// How every thread of the programs is started.
#pragma once

#include <thread>
#include <utility>

namespace platform {

// Starts a thread that runs body: how every thread of the programs is started,
// so that one place decides what a thread does before its own work. Throws
// std::system_error as std::thread does when no thread can be had.
template <typename Body>
std::thread StartThread(Body&& body) {
    return std::thread(std::forward<Body>(body));
}

}  // namespace platform
