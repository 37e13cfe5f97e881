// Stand-ins for the call-handling objects that the proxy helpers bind (the line manager, studios
// and phone lines of this hub, and line managers of other hubs) and a call-handling link that
// keeps what is posted to the application pump until the test delivers it. The objhub tool
// publishes the same stand-ins.
#pragma once

#include "foundation/Message.h"
#include "objects/interfaces/ApplicationMessages.h"
#include "objects/interfaces/CallHandlingLink.h"
#include "objects/interfaces/LineManagerBase.h"
#include "objects/interfaces/LineManagerGroup.h"
#include "objects/interfaces/PhoneLineBase.h"
#include "objects/interfaces/StudioBase.h"
#include "objects/interfaces/tests/IdleStudio.h"
#include "objects/net/HostEndpoint.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_objects {

// A line manager group that keeps nothing, for the tests that only pass its address around.
class IdleLineManagerGroup : public CLineManagerGroup {
public:
    void MapLineManager(const CPhoneNumber&, HLineManagerBase) override {}
    void UnmapLineManager(HLineManagerBase) override {}
};

// What a stand-in was asked, as "BindStudio 3.1" (the call, then the object's type and index).
class CallLog {
public:
    void Add(const std::string& call, const HHandleBase& object) {
        const CNetObj* body = object.GetBody();
        std::lock_guard hold(m_mutex);
        m_calls.push_back(body == nullptr ? call
                                          : call + " " + std::to_string(body->GetObjType()) + "." +
                                                std::to_string(body->GetIndex()));
    }
    void Add(const std::string& call) {
        std::lock_guard hold(m_mutex);
        m_calls.push_back(call);
    }
    std::vector<std::string> Take() {
        std::lock_guard hold(m_mutex);
        return std::exchange(m_calls, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// A line manager. Named "CLineManager" when it stands for this hub's own, "CLineManagerBase"
// (the interface alone) when it stands for another hub's.
class FakeLineManager : public CLineManagerBase {
public:
    explicit FakeLineManager(CallLog* log, bool local = true) : m_pLog(log), m_bLocal(local) {}

    const char* GetClassName() const override { return m_bLocal ? "CLineManager" : kClassName; }
    bool IsKindOf(const char* name) const override {
        return (m_bLocal && NameIs(name, "CLineManager")) || CLineManagerBase::IsKindOf(name);
    }
    void Dispatch(CMessage&) override {}

    HPhoneLineBase RequestSeizeLine(const CPhoneNumber&, HStudioBase, bool, int32_t) override { return {}; }
    bool RequestAcceptLine(bool, HPhoneLineBase, HStudioBase) override { return false; }
    void RequestBusy(const CPhoneNumber&, bool) override {}
    void Bind(CLineManagerGroup*) override { Log("Bind group"); }
    void BindStudio(HStudioBase studio) override { Log("BindStudio", studio); }
    void Unbind(CLineManagerGroup*) override { Log("Unbind group"); }
    void UnbindStudio(HStudioBase studio) override { Log("UnbindStudio", studio); }

    // The hub's line manager's own operations.
    void BindPhoneLine(const HPhoneLineBase& line) { Log("BindPhoneLine", line); }
    void UnbindPhoneLine(const HPhoneLineBase& line) { Log("UnbindPhoneLine", line); }

private:
    void Log(const char* call) {
        if (m_pLog != nullptr)
            m_pLog->Add(call);
    }
    void Log(const char* call, const HHandleBase& object) {
        if (m_pLog != nullptr)
            m_pLog->Add(call, object);
    }

    CallLog* m_pLog;
    const bool m_bLocal;
};

// A studio of this hub ("CStudio") with a name; it records the lines it is told to drop.
class FakeStudio : public IdleStudio {
public:
    explicit FakeStudio(std::string name, CallLog* log = nullptr) : m_name(std::move(name)), m_pLog(log) {}

    const char* GetClassName() const override { return "CStudio"; }
    bool IsKindOf(const char* name) const override { return NameIs(name, "CStudio") || CStudioBase::IsKindOf(name); }

    void LMDropLine(HPhoneLineBase line) override {
        if (m_pLog != nullptr)
            m_pLog->Add("LMDropLine " + m_name, line);
    }
    CRefString GetName() override { return CRefString(m_name.c_str()); }

private:
    const std::string m_name;
    CallLog* m_pLog;
};

// A phone line of this hub ("CPhoneLine"), an inside line or not.
class FakePhoneLine : public CPhoneLineBase {
public:
    explicit FakePhoneLine(bool inside) : m_bInside(inside) {}

    const char* GetClassName() const override { return "CPhoneLine"; }
    bool IsKindOf(const char* name) const override {
        return NameIs(name, "CPhoneLine") || CPhoneLineBase::IsKindOf(name);
    }
    void Dispatch(CMessage&) override {}

    Route64* GetRoute64() override { return nullptr; }
    void Drop() override {}
    void DialKey(char) override {}
    CRefString GetCallerId() override { return CRefString(); }
    CPhoneNumber GetCalledNumber() override { return {}; }
    const CPhoneNumber* GetFirstPhoneNumber(NumberPosition&) override { return nullptr; }
    const CPhoneNumber* GetNextPhoneNumber(NumberPosition&) override { return nullptr; }
    HLineManagerBase GetLineManager() override { return {}; }
    void SetHotlineReserved(bool) override {}
    bool IsHotlineReserved() override { return false; }
    bool IsCalledNumber(const CPhoneNumber&) override { return false; }
    bool IsIdle() override { return true; }
    bool IsInsideLine() override { return m_bInside; }
    bool InUse() override { return false; }
    int32_t GetPosition() override { return -1; }
    void SetPosition(int32_t) override {}

private:
    const bool m_bInside;
};

// A new stand-in of class T whose only reference the returned handle holds.
template <class T, class... Args>
HNetObj MakeStandIn(Args&&... args) {
    auto* body = new T(std::forward<Args>(args)...);
    HNetObj handle(body);
    body->Release();
    return handle;
}

// The call-handling link of the tests: installed while it lives. What is posted waits until
// DeliverBinds (or TakeHostUpdates); the hub's line manager is the one given to SetLineManager.
class RecordingCallHandling final : public CCallHandlingLink {
public:
    struct HostUpdate {
        CMsgTarget* target;
        uint32_t hostId;
        CHostEndpoint endpoint;
        uint32_t version;
    };

    RecordingCallHandling() { SetCallHandlingLink(this); }
    ~RecordingCallHandling() { SetCallHandlingLink(nullptr); }
    RecordingCallHandling(const RecordingCallHandling&) = delete;
    RecordingCallHandling& operator=(const RecordingCallHandling&) = delete;

    void PostLMBind(CMsgTarget* target, const HNetObj& object, uint8_t flag) override {
        std::lock_guard hold(m_mutex);
        m_binds.push_back({target, object, flag});
    }
    void PostUpdateHost(CMsgTarget* target, uint32_t hostId, const CHostEndpoint& endpoint, uint32_t version) override {
        std::lock_guard hold(m_mutex);
        m_updates.push_back({target, hostId, endpoint, version});
    }
    bool HasLineManager() override { return m_pLineManager.load() != nullptr; }
    CLineManagerGroup* GetLineManagerGroup() override { return m_pGroup.load(); }
    void BindPhoneLine(const HPhoneLineBase& line) override {
        if (FakeLineManager* lineManager = m_pLineManager.load())
            lineManager->BindPhoneLine(line);
    }
    void UnbindPhoneLine(const HPhoneLineBase& line) override {
        if (FakeLineManager* lineManager = m_pLineManager.load())
            lineManager->UnbindPhoneLine(line);
    }
    void BindStudio(const HStudioBase& studio) override {
        if (FakeLineManager* lineManager = m_pLineManager.load())
            lineManager->BindStudio(studio);
    }
    void UnbindStudio(const HStudioBase& studio) override {
        if (FakeLineManager* lineManager = m_pLineManager.load())
            lineManager->UnbindStudio(studio);
    }
    void PostHostHeardAgain(uint32_t hostId) override {
        std::lock_guard hold(m_mutex);
        m_heardAgain.push_back(hostId);
    }
    // The hosts heard again after their requests failed, since the last call.
    std::vector<uint32_t> TakeHostsHeardAgain() {
        std::lock_guard hold(m_mutex);
        return std::exchange(m_heardAgain, {});
    }

    void SetLineManager(FakeLineManager* lineManager) { m_pLineManager = lineManager; }
    void SetGroup(CLineManagerGroup* group) { m_pGroup = group; }

    size_t PendingBinds() {
        std::lock_guard hold(m_mutex);
        return m_binds.size();
    }
    // Delivers every posted bind to its target in posting order, as the application pump would.
    void DeliverBinds() {
        for (;;) {
            Bind bind;
            {
                std::lock_guard hold(m_mutex);
                if (m_binds.empty())
                    return;
                bind = std::move(m_binds.front());
                m_binds.pop_front();
            }
            CLMBindMsg message;
            message.SetBind(bind.target, bind.object, bind.flag != 0);
            bind.target->Dispatch(&message);
        }
    }
    std::vector<HostUpdate> TakeHostUpdates() {
        std::lock_guard hold(m_mutex);
        return std::exchange(m_updates, {});
    }

private:
    struct Bind {
        CMsgTarget* target = nullptr;
        HNetObj object;
        uint8_t flag = 0;
    };

    std::mutex m_mutex;
    std::deque<Bind> m_binds;
    std::vector<HostUpdate> m_updates;
    std::vector<uint32_t> m_heardAgain;
    std::atomic<FakeLineManager*> m_pLineManager{nullptr};
    std::atomic<CLineManagerGroup*> m_pGroup{nullptr};
};

}  // namespace test_objects
