// CSvcThread: the receive loop of a service thread.
#include "objects/services/SvcThread.h"

#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "objects/rudp/RudpReplySender.h"
#include "platform/Event.h"

TRACE_MODULE_OF(trace_modules::kSvcThread);

namespace {

constexpr uint32_t kStackSize = 5000;
constexpr uint32_t kRetryDelayMs = 50;
constexpr char kWaitFailedText[] = "CSvcThread::Driver: WaitForMsg failed!\n";

// Failures of what a sender sent, as opposed to failures of the socket.
bool IsBadInput(uint32_t error) { return error == kRudpErrParse || error == kRudpErrRecordVersion; }

}  // namespace

CSvcThread::CSvcThread(const char* name, uint16_t port)
    : CAppThread(kStackSize, 0, name, 0), m_endpoint(name), m_nPort(port) {
    if (!m_endpoint.Open(true, nullptr, port))
        TRACE_ERROR("CSvcThread: cannot open port %d!\n", port);
}

CSvcThread::~CSvcThread() { Shutdown(); }

void CSvcThread::Shutdown() {
    Stop(0);
    m_endpoint.Interrupt();
    Join();
}

uint32_t CSvcThread::Driver() {
    CMessage request(16, 16);
    while (m_bRun) {
        if (m_endpoint.WaitForMsg(&request, NextWaitMs())) {
            TRACE_FAILURE_CLEARED(m_waitFailure, kWaitFailedText);
            const RudpServingScope serving(m_endpoint);
            ServeWaiting();
            m_nRequests.fetch_add(1, std::memory_order_relaxed);
            HandleMessage(request);
            continue;
        }
        if (!m_bRun)
            break;
        if (m_endpoint.GetLastError() == kRudpErrTimeout) {
            const RudpServingScope serving(m_endpoint);
            ServeWaiting();
            continue;
        }
        if (IsBadInput(m_endpoint.GetLastError())) {
            // A datagram that is no request costs nothing but its count.
            m_nBadRequests.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // Retried after a pause: an endpoint that stays broken is one error line, then a count.
        TRACE_REPEATED_FAILURE(m_waitFailure, kWaitFailedText);
        platform::Sleep(kRetryDelayMs);
    }
    return 0;
}
