// PacedRequesters: requesters of the R/UDP tests that ask a service on 127.0.0.1 at a steady
// pace ("ARG_" counting up, "RES_" = "ARG_" + 1 expected), each on a thread and with a client of
// its own, and count what they get done.
//
// Threading: the threads run from construction to destruction; the counts may be read from any
// thread.
#pragma once

#include "objects/rudp/RudpClient.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "RudpTestSupport.h"

namespace rudp_test {

// Requesters that ask at a steady pace, as a hub's lines and consoles do, until they are
// destroyed: what they get done in a while depends on the service, not on how busy the machine
// is.
class PacedRequesters {
public:
    PacedRequesters(uint16_t servicePort, int count) {
        for (int r = 0; r < count; ++r)
            m_threads.emplace_back([this, servicePort, r] { Ask(CHostEndpoint(kLoopback, servicePort), r); });
    }
    ~PacedRequesters() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    PacedRequesters(const PacedRequesters&) = delete;
    PacedRequesters& operator=(const PacedRequesters&) = delete;

    // The exchanges done within the while.
    double ExchangesIn(std::chrono::milliseconds phase) const {
        const uint64_t before = m_exchanges.load();
        std::this_thread::sleep_for(phase);
        return static_cast<double>(m_exchanges.load() - before);
    }
    uint64_t Exchanges() const { return m_exchanges.load(); }
    int Failed() const { return m_failed.load(); }

private:
    static constexpr auto kPace = std::chrono::milliseconds(5);

    void Ask(const CHostEndpoint& target, int number) {
        CRudpClient client(("Busy" + std::to_string(number + 1)).c_str(), 2000);
        if (!client.Open(false, nullptr, 0)) {
            ++m_failed;
            return;
        }
        auto next = std::chrono::steady_clock::now();
        for (int32_t argument = 0; !m_stop; ++argument) {
            next += kPace;
            std::this_thread::sleep_until(next);
            CMessage request;
            request.SetId(1);
            static_cast<void>(request.SetIntByName("ARG_", argument));
            CMessage reply;
            const bool answered = client.Request(target, &request, &reply, nullptr, 0) &&
                                  reply.GetIntByTagString("RES_") == argument + 1;
            if (answered)
                ++m_exchanges;
            else
                ++m_failed;
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_exchanges{0};
    std::atomic<int> m_failed{0};
    std::vector<std::thread> m_threads;
};

}  // namespace rudp_test
