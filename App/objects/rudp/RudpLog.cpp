// The R/UDP log callback.
#include "objects/rudp/RudpLog.h"

#include <atomic>

namespace {

// The pointer is wrapped so that the atomic does not drop its format check.
struct CallbackHolder {
    RudpLogCallback callback;
};

std::atomic<CallbackHolder> g_callback{CallbackHolder{nullptr}};

}  // namespace

void RudpSetLogCallback(RudpLogCallback callback) {
    g_callback.store(CallbackHolder{callback}, std::memory_order_release);
}

RudpLogCallback RudpGetLogCallback() { return g_callback.load(std::memory_order_acquire).callback; }
