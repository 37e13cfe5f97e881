// Several threads using one studio proxy and one phone-line proxy at once: every answer stays
// whole while caches are filled, read and cleared concurrently (run under ThreadSanitizer too).
#include "objects/directory/IndexedTag.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/proxies/tests/ProxyTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using proxy_test::FarHubTest;

// Eight threads of 25 rounds each; each thread clears both caches in the five rounds where round %
// 5 equals thread % 5 (thread 7 clears in rounds 2, 7, 12, 17 and 22).
constexpr int kThreads = 8;
constexpr int kRounds = 25;
// Index 1 is the only hotline number, and both SetUp and UseProxies rely on this order.
const char* const kNumbers[] = {"4321", "8765", "2109"};

class ProxyThreadsTest : public FarHubTest {
protected:
    // All replies are set before any thread starts, so the far objects' responders are never
    // changed while requests are arriving.
    void SetUp() override {
        FarHubTest::SetUp();
        CTaggedRecord name;
        ASSERT_TRUE(name.SetString(MakeTag("NAME"), "Studio A"));
        // The far object answers by request id, so a call sending another id gets an empty reply
        // and its check counts as wrong.
        Far(OT_STUDIO).SetReply(2006, name);
        CTaggedRecord numbers;
        numbers.SetInt(MakeTag("NNUM"), 3);
        for (int32_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(numbers.SetString(GetIndexedTag(i, "P"), kNumbers[i]));
            numbers.SetBoolFromInt(GetIndexedTag(i, "H"), i == 1);
        }
        Far(OT_STUDIO).SetReply(2007, numbers);
        // The name is built from the request's DNDX field, so each index gets its own answer:
        // index 2 gets "Director 2".
        Far(OT_STUDIO).SetResponder(2011, [](const CMessage& request) {
            CTaggedRecord reply;
            static_cast<void>(reply.SetString(MakeTag("DNAM"),
                                              ("Director " + std::to_string(request.GetInt(MakeTag("DNDX")))).c_str()));
            return reply;
        });
        CTaggedRecord callerId;
        ASSERT_TRUE(callerId.SetString(MakeTag("C_ID"), "0171"));
        Far(OT_PHONE_LINE).SetReply(3003, callerId);
        CTaggedRecord lineNumbers;
        lineNumbers.SetInt(MakeTag("NNUM"), 2);
        ASSERT_TRUE(lineNumbers.SetString(GetIndexedTag(0), "111"));
        ASSERT_TRUE(lineNumbers.SetString(GetIndexedTag(1), "222"));
        Far(OT_PHONE_LINE).SetReply(3006, lineNumbers);
    }

    // One thread's calls; counts every answer that is not what the far side gave.
    void UseProxies(int thread, std::atomic<int>& wrong) {
        // The base interface is used so that the cached number list is read by walking it with
        // GetFirstPhoneNumber and GetNextPhoneNumber.
        const HPhoneLineBase line{HNetObj(m_line)};
        for (int round = 0; round < kRounds; ++round) {
            if (std::string(m_studio.GetName()) != "Studio A")
                ++wrong;
            if (m_studio.GetPhoneNumberCount() != 3)
                ++wrong;
            for (int32_t i = 0; i < 3; ++i) {
                CPhoneNumber number;
                bool hotline = false;
                // Another thread may have cleared the numbers in between; what is found must be right.
                if (m_studio.GetPhoneNumber(i, number, &hotline) &&
                    (std::string(number) != kNumbers[i] || hotline != (i == 1)))
                    ++wrong;
            }
            // This spreads directors 0 to 3 across the threads; thread 5 in round 2 asks for
            // director 3.
            const int32_t director = (thread + round) % 4;
            if (std::string(m_studio.GetDirectorName(director)) != "Director " + std::to_string(director))
                ++wrong;
            // This one-way notification is mixed in with the waiting requests, and nothing here
            // checks its effect.
            m_studio.LMNotifyAvailableLineChange(CPhoneNumber(kNumbers[round % 3]), thread % 2, round % 2);
            if (std::string(line.GetCallerId()) != "0171")
                ++wrong;
            HPhoneLineBase::NumberPosition position = nullptr;
            const CPhoneNumber* first = line.GetFirstPhoneNumber(position);
            const CPhoneNumber* second = line.GetNextPhoneNumber(position);
            if (first == nullptr || second == nullptr || std::string(*first) != "111" || std::string(*second) != "222")
                ++wrong;
            // These clears race with other threads' reads, which is why a GetPhoneNumber that
            // finds nothing is not counted as wrong.
            if (round % 5 == thread % 5) {
                m_studio.ClearCache();
                line.ClearCachedInfo();
            }
        }
    }
};

TEST_F(ProxyThreadsTest, ConcurrentCallersGetWholeAnswers) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back([this, thread, &wrong] { UseProxies(thread, wrong); });
    for (std::thread& thread : threads)
        thread.join();
    // The counter is atomic because all eight threads increment it at once.
    EXPECT_EQ(wrong.load(), 0);
    // The line's number list is read 200 times in all, yet it may be fetched at most kThreads
    // times.
    EXPECT_LE(Far(OT_PHONE_LINE).Count(3006), kThreads) << "a filled number list is kept, whoever filled it";
}

}  // namespace
