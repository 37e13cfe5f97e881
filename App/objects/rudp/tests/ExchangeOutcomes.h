// ExchangeOutcomes: what became of every exchange of an R/UDP test through a lossy network, and
// of every request at the service, so that the test checks each one: answered with its own reply
// and carried out once, or failed and told to its requester and carried out once at most (once
// when it was acknowledged), never carried out twice.
//
// The requests of one test carry a random token ("RUN_"), and the service counts only those as
// the test's own: a datagram that another program sends to a port it let go, and that this test
// was given since, is counted apart instead of being taken for one of the test's requests.
//
// Threading: AskInTurn may run on many threads at once, and the observer on the service thread;
// the checks are made once they are done.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>

#include "AnsweringService.h"
#include "foundation/Message.h"

namespace rudp_test {

class ExchangeOutcomes {
public:
    // Asks the request and waits for its reply: true when answered; *notDelivered is set to 1 when
    // the request itself was never acknowledged.
    using Asking = std::function<bool(const CMessage& request, CMessage& reply, uint8_t* notDelivered)>;

    ExchangeOutcomes() : m_nToken(static_cast<int32_t>(std::random_device{}() | 1u)) {}

    // Asks count requests in turn ("ARG_" from first on, "RES_" = "ARG_" + 1 expected under the
    // request's id), each once, and records what each came to.
    void AskInTurn(const Asking& ask, int32_t first, int count) {
        for (int32_t argument = first; argument < first + count; ++argument) {
            CMessage request;
            request.SetId(static_cast<uint32_t>(argument));
            static_cast<void>(request.SetIntByName("ARG_", argument));
            static_cast<void>(request.SetIntByName("RUN_", m_nToken));
            CMessage reply;
            uint8_t notDelivered = 9;
            Exchange exchange;
            if (ask(request, reply, &notDelivered)) {
                const bool own = reply.GetId() == static_cast<uint32_t>(argument) &&
                                 reply.GetIntByTagString("RES_") == argument + 1;
                exchange.outcome = own ? Outcome::Answered : Outcome::Wrong;
            } else {
                exchange.outcome = Outcome::Failed;
                exchange.acknowledged = notDelivered == 0;
            }
            std::lock_guard hold(m_lock);
            m_exchanges[argument] = exchange;
        }
    }

    // For the service: records every request it delivers, the test's own by their argument.
    test_objects::AnsweringService::Observer Observer() {
        return [this](const CMessage& request) {
            std::lock_guard hold(m_lock);
            ++m_nDelivered;
            if (request.GetIntByTagString("RUN_") == m_nToken)
                ++m_carriedOut[request.GetIntByTagString("ARG_")];
        };
    }

    [[nodiscard]] int Count(bool failed) const {
        std::lock_guard hold(m_lock);
        int count = 0;
        for (const auto& [argument, exchange] : m_exchanges)
            count += (exchange.outcome == Outcome::Failed) == failed ? 1 : 0;
        return count;
    }
    [[nodiscard]] int Answered() const { return Count(false); }
    [[nodiscard]] int Failed() const { return Count(true); }
    // The requests the service delivered, the test's own and any others.
    [[nodiscard]] uint32_t DeliveredInAll() const {
        std::lock_guard hold(m_lock);
        return m_nDelivered;
    }

    // Checks each of the asked exchanges: its own reply or a failure told, at most maxFailed
    // failures, and each request carried out as its exchange says; nothing carried out that the
    // test did not ask.
    void ExpectEach(int asked, int maxFailed) const {
        std::lock_guard hold(m_lock);
        int wrong = 0;
        int failed = 0;
        int answeredNotOnce = 0;
        int failedTwice = 0;
        int acknowledgedNotCarriedOut = 0;
        for (const auto& [argument, exchange] : m_exchanges) {
            const auto found = m_carriedOut.find(argument);
            const int carriedOut = found == m_carriedOut.end() ? 0 : found->second;
            wrong += exchange.outcome == Outcome::Wrong ? 1 : 0;
            failed += exchange.outcome == Outcome::Failed ? 1 : 0;
            answeredNotOnce += exchange.outcome != Outcome::Failed && carriedOut != 1 ? 1 : 0;
            failedTwice += exchange.outcome == Outcome::Failed && carriedOut > 1 ? 1 : 0;
            acknowledgedNotCarriedOut += exchange.outcome == Outcome::Failed && exchange.acknowledged && carriedOut != 1
                                             ? 1
                                             : 0;
        }
        int unasked = 0;
        for (const auto& [argument, carriedOut] : m_carriedOut)
            unasked += m_exchanges.count(argument) == 0 ? 1 : 0;
        ::testing::Test::RecordProperty("failed", failed);
        EXPECT_EQ(static_cast<int>(m_exchanges.size()), asked) << "every exchange ended";
        EXPECT_EQ(wrong, 0) << "replies that were another request's";
        EXPECT_LE(failed, maxFailed) << failed << " of " << asked << " exchanges failed";
        EXPECT_EQ(answeredNotOnce, 0) << "answered requests not carried out exactly once";
        EXPECT_EQ(failedTwice, 0) << "failed requests carried out twice";
        EXPECT_EQ(acknowledgedNotCarriedOut, 0) << "failed requests acknowledged but not carried out once";
        EXPECT_EQ(unasked, 0) << "requests carried out that were never asked";
    }

private:
    enum class Outcome { Answered, Wrong, Failed };
    struct Exchange {
        Outcome outcome = Outcome::Failed;
        bool acknowledged = false;  // a failed one: its request was acknowledged
    };

    const int32_t m_nToken;
    mutable std::mutex m_lock;
    std::map<int32_t, Exchange> m_exchanges;  // by argument; guarded by m_lock
    std::map<int32_t, int> m_carriedOut;      // the test's own, by argument; guarded by m_lock
    uint32_t m_nDelivered = 0;                // guarded by m_lock
};

}  // namespace rudp_test
