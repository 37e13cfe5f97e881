// Unforeseeable numbers of the R/UDP wire.
#include "objects/rudp/RudpRandom.h"

#include <random>

uint32_t RudpDrawUnforeseeable(uint32_t last) {
    thread_local std::random_device source;
    for (;;) {
        const uint32_t number = source();
        if (number != 0 && number != last)
            return number;
    }
}
