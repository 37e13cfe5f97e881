// A studio of another hub for the line manager's tests: this process serves a far studio object
// to a real studio proxy over loopback R/UDP, so that the line manager asks it as it asks any
// hub's studio. The far studio answers each ring with the test's answer, or holds the ring until
// the test answers it, without keeping its service from the requests that follow.
//
// The fixture keeps the calls fixture's manual clock, under which an R/UDP exchange that gets no
// answer never times out: every ring must be answered before the test ends.
#pragma once

#include "CallsTestSupport.h"

#include "foundation/Message.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/IndexedTag.h"
#include "objects/directory/NetObj.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/interfaces/StudioRequests.h"
#include "objects/net/tests/FreePort.h"
#include "objects/proxies/HStudioProxy.h"
#include "objects/rudp/RudpDatagram.h"
#include "objects/services/Service.h"
#include "objects/services/ServicePortMap.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace calls_test {

inline constexpr uint32_t kOwnHost = 0x0A000001;
inline constexpr uint32_t kFarHost = 0x0A000002;
inline constexpr uint32_t kLoopback = 0x7F000001;
inline constexpr int32_t kFarStudioIndex = 5;

// The far studio: it shows the number given and records the line manager's requests as
// "ring 3" (the position the ring asks for, -1 for a free one), "drop -1", "state 0x0E20" and
// "connect".
// A ring is answered at once with `answer`, or, while `hold` is set, kept until Answer; the
// numbers are answered at once, or, while held, kept (with the number shown then) until
// AnswerNumbers.
class FarStudio final : public CNetObj {
public:
    explicit FarStudio(const char* number) : CNetObj(OT_STUDIO), m_number(number) {}

    // On the service thread.
    void Dispatch(CMessage& request) override {
        std::unique_lock hold(m_mutex);
        const uint32_t id = request.GetId();
        if (id == kRingLineRequest)
            Note("ring " + std::to_string(request.GetInt(MakeTag("POS_"))));
        if (id == kDropLineRequest)
            Note("drop " + std::to_string(request.GetInt(MakeTag("POS_"))));
        if (id == kConnectLineRequest)
            Note("connect");
        if (id == kUpdateLineStateRequest) {
            char text[16];
            std::snprintf(text, sizeof text, "state 0x%04X", static_cast<unsigned>(request.GetInt(MakeTag("STAT"))));
            Note(text);
        }
        if (request.GetKindByte() != kRudpKindRequest)
            return;
        if (id == kRingLineRequest && m_bHold) {
            m_held.emplace_back(request);
            m_changed.notify_all();
            return;
        }
        CMessage reply(16, 16);
        reply.CopyReplyHeader(&request);
        if (id == kRingLineRequest)
            reply.SetInt(MakeTag("RES_"), m_nAnswer);
        if (id == kNumbersRequest) {
            reply.SetInt(MakeTag("NNUM"), 1);
            static_cast<void>(reply.SetString(GetIndexedTag(0, "P"), m_number));
        }
        if (id == kNumbersRequest && m_bHoldNumbers) {
            m_heldNumbers.push_back(std::move(reply));
            m_changed.notify_all();
            return;
        }
        hold.unlock();
        static_cast<void>(SendResult(reply));
    }

    // The number shown from now on, and whether the answers with the numbers are held.
    void SetNumbers(const char* number, bool holdAnswers) {
        std::lock_guard hold(m_mutex);
        m_number = CPhoneNumber(number);
        m_bHoldNumbers = holdAnswers;
    }
    // Waits (bounded) until an answer with the numbers is held; false when none came.
    bool AwaitNumbersHeld() {
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, kWaitBound, [this] { return !m_heldNumbers.empty(); });
    }
    // Waits (bounded) for a held answer with the numbers and sends it; false when none came.
    bool AnswerNumbers() {
        std::unique_lock hold(m_mutex);
        if (!m_changed.wait_for(hold, kWaitBound, [this] { return !m_heldNumbers.empty(); }))
            return false;
        CMessage reply = std::move(m_heldNumbers.front());
        m_heldNumbers.pop_front();
        hold.unlock();
        return SendResult(reply);
    }

    void SetAnswer(int32_t position, bool holdRings) {
        std::lock_guard hold(m_mutex);
        m_nAnswer = position;
        m_bHold = holdRings;
    }
    // Waits (bounded) for a held ring and answers it with the position; false when none came.
    bool Answer(int32_t position) {
        std::unique_lock hold(m_mutex);
        if (!m_changed.wait_for(hold, kWaitBound, [this] { return !m_held.empty(); }))
            return false;
        CMessage reply(16, 16);
        reply.CopyReplyHeader(&m_held.front());
        m_held.pop_front();
        hold.unlock();
        reply.SetInt(MakeTag("RES_"), position);
        return SendResult(reply);
    }
    // The requests recorded so far.
    size_t CallCount() {
        std::lock_guard hold(m_mutex);
        return m_calls.size();
    }
    // Waits (bounded) until `count` requests are recorded; what is recorded then.
    std::vector<std::string> WaitForCalls(size_t count) {
        std::unique_lock hold(m_mutex);
        m_changed.wait_for(hold, kWaitBound, [&] { return m_calls.size() >= count; });
        return m_calls;
    }

private:
    static constexpr std::chrono::seconds kWaitBound{10};

    // Under m_mutex.
    void Note(const std::string& call) {
        m_calls.push_back(call);
        m_changed.notify_all();
    }

    CPhoneNumber m_number;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    int32_t m_nAnswer = -1;
    bool m_bHold = false;
    std::deque<CMessage> m_held;
    bool m_bHoldNumbers = false;
    std::deque<CMessage> m_heldNumbers;
    std::vector<std::string> m_calls;
};

// The calls fixture with this hub's id, a studio service on loopback serving one far studio that
// shows "100", and the far studio's proxy, which BindFarStudio binds to the line manager.
class FarStudioFixture : public CallsFixture {
protected:
    void SetUp() override {
        CallsFixture::SetUp();
        SetHostIdOfThisHub(kOwnHost);
        m_pPorts = std::make_unique<CServicePortMap>(8100, 4300, test_objects::FreeUdpPort());
        const uint16_t port = test_objects::FreeUdpPort();
        m_pPorts->GetService(OT_STUDIO, nullptr, port);
        m_pPorts->StartServices();
        ASSERT_TRUE(m_pPorts->FindService(port)->IsListening());
        far = new FarStudio("100");
        m_far = HNetObj(far);
        far->Release();
        m_far.SetIndex(kFarStudioIndex);
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(m_far, 0));
        directory->SetAddress(kFarHost, OT_STUDIO, kLoopback, port);
        farProxy.Create();
        HNetObj(farProxy).SetHostId(kFarHost);
        HNetObj(farProxy).SetIndex(kFarStudioIndex);
    }
    void TearDown() override {
        lineManager->UnbindStudio(HStudioBase(farProxy));
        Drain();
        // The workers that ask far studios stop before the services and the directory they call go.
        lineManager->StopFarStudioRequests();
        m_pPorts.reset();
        farProxy.Release();
        m_far.Release();
        CallsFixture::TearDown();
        SetHostIdOfThisHub(1);
    }

    // Binds the far studio's proxy, which asks the far studio for its numbers, and waits until
    // they have come back and the pump has bound the studio with them.
    void BindFarStudio() {
        lineManager->BindStudio(HStudioBase(farProxy));
        ASSERT_TRUE(WaitOnPump([this] { return lineManager->GetFarStudiosAwaitingNumbers() == 0; }))
            << "the far studio's numbers never came back";
    }

    FarStudio* far = nullptr;
    HStudioProxy farProxy;

private:
    std::unique_ptr<CServicePortMap> m_pPorts;
    HNetObj m_far;
};

}  // namespace calls_test
