// Storage for a process-wide object that is built before any code runs
// (constant initialisation) and never destroyed, so that a report written
// while the process exits still finds it whole.
#pragma once

#include <utility>

namespace quibb {

template <typename T>
class NeverDestroyed {
public:
    constexpr NeverDestroyed() : m_value() {}
    ~NeverDestroyed() {}
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& Get() { return m_value; }

private:
    union {
        T m_value;
    };
};

}  // namespace quibb
