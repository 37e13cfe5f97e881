// BecomesTrue: a bounded wait for state that another thread changes and that offers nothing to wait
// on (a counter of the code under test). Where an event, a reply or an injected clock says the
// same, a test waits on that instead.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// Looks at `condition` each millisecond until it holds (true) or ten seconds of real time have
// passed (false).
template <class Condition>
[[nodiscard]] bool BecomesTrue(Condition condition) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > bound)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testing_support
