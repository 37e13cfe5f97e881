// CSvcThread: a service thread that owns an R/UDP endpoint on its port and hands every request
// it receives to HandleMessage.
//
// Threading: HandleMessage runs on the service thread, one request at a time in arrival order;
// the replies it sends through the reply sender leave from the service's own port. So does
// ServeWaiting, for requests a derived service kept aside.
// The owner starts the thread and, before destroying it, calls Shutdown (from another thread),
// which stops the loop, interrupts the endpoint's wait and joins the thread; a derived class
// calls Shutdown in its own destructor so that HandleMessage never runs on a half-destroyed
// object.
#pragma once

#include "foundation/AppThread.h"
#include "foundation/RepeatedFailure.h"
#include "objects/rudp/RudpServer.h"

#include <atomic>
#include <cstdint>

class CMessage;

class CSvcThread : public CAppThread {
public:
    // Opens the endpoint, named after the thread, on the port.
    CSvcThread(const char* name, uint16_t port);
    ~CSvcThread() override;

    uint16_t GetPort() const { return m_nPort; }
    // False when the endpoint could not be opened on the port.
    bool IsListening() const { return m_endpoint.IsOpen(); }

    // Stops the loop, wakes its wait and waits for the thread to end.
    void Shutdown();

    // Datagrams that reached the service but were no request it could read (dropped at once).
    uint32_t GetBadRequestCount() const { return m_nBadRequests.load(std::memory_order_relaxed); }
    // Requests read and handed to HandleMessage so far.
    uint32_t GetRequestCount() const { return m_nRequests.load(std::memory_order_relaxed); }

    // Serves one received request; the record carries the reply header for the answer.
    virtual void HandleMessage(CMessage& request) = 0;

protected:
    static constexpr int32_t kWaitWithoutLimit = -1;

    uint32_t Run() override { return Driver(); }
    // Waits for requests and hands each to HandleMessage while the run flag is set; before each
    // request, and whenever a wait limited by NextWaitMs ends, ServeWaiting runs.
    virtual uint32_t Driver();
    // How long the next wait for a request may last (kWaitWithoutLimit, or milliseconds while the
    // service has work waiting aside). Service thread.
    virtual int32_t NextWaitMs() const { return kWaitWithoutLimit; }
    // Serves what waits aside, on the service thread with its replies leaving from its port.
    virtual void ServeWaiting() {}

private:
    CRudpServer m_endpoint;
    const uint16_t m_nPort;
    std::atomic<uint32_t> m_nBadRequests{0};
    std::atomic<uint32_t> m_nRequests{0};
    CRepeatedFailure m_waitFailure;  // the service thread's
};
