// A far hub inside the test process for the client proxies: one object per type that records the
// requests it serves and answers those that wait for a reply, services that route the proxies'
// requests to them, and a proxy helper that makes real proxies for the references in replies.
#pragma once

#include "foundation/Message.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/NetObj.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ProxyHelper.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/net/tests/FreePort.h"
#include "objects/proxies/HLineManagerProxy.h"
#include "objects/proxies/HPhoneLineProxy.h"
#include "objects/proxies/HStorageManagerProxy.h"
#include "objects/proxies/HStudioProxy.h"
#include "objects/rudp/RudpDatagram.h"
#include "objects/services/Service.h"
#include "objects/services/ServicePortMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace proxy_test {

inline constexpr uint32_t kOwnHost = 0x0A000001;
// The hub the proxies stand for; its services are this process's own.
inline constexpr uint32_t kFarHost = 0x0A000002;
inline constexpr uint32_t kLoopback = 0x7F000001;
inline constexpr int32_t kFarIndex = 3;
// A request id no proxy uses, for the tests' own requests.
inline constexpr uint32_t kSyncRequest = 9999;

// One request as the far object received it.
struct Served {
    uint32_t id = 0;
    // The fields the proxy added, as "TAG:type=value" joined by spaces (the addressing fields
    // that every request carries are left out).
    std::string fields;
    // Whether the request waits for a reply.
    bool waits = false;
};

inline std::string FieldText(const CTaggedRecord& record, size_t index) {
    uint32_t tag = 0;
    char text[5];
    if (!record.GetTagAt(index, tag) || !record.GetTagTextAt(index, text))
        return "?";
    const uint8_t type = record.GetFieldType(tag);
    std::string field = std::string(text) + ":" + std::to_string(type);
    switch (type) {
    case kFieldInt:
        return field + "=" + std::to_string(record.GetInt(tag));
    case kFieldString:
        return field + "=" + (record.GetString(tag) != nullptr ? record.GetString(tag) : "");
    case kFieldDwordArray: {
        field += "=";
        for (size_t i = 0; i < record.GetFieldLength(tag); ++i)
            field += (i > 0 ? "," : "") + std::to_string(static_cast<int32_t>(record.GetDwordArray(tag)[i]));
        return field;
    }
    default:
        return field;
    }
}

inline std::string FieldsOf(const CTaggedRecord& record) {
    static const uint32_t addressing[] = {MakeTag("H_ID"), MakeTag("OBJT"), MakeTag("INDX")};
    std::string fields;
    for (size_t i = 0; i < record.GetFieldCount(); ++i) {
        uint32_t tag = 0;
        if (!record.GetTagAt(i, tag) || tag == addressing[0] || tag == addressing[1] || tag == addressing[2])
            continue;
        fields += (fields.empty() ? "" : " ") + FieldText(record, i);
    }
    return fields;
}

// The far side of one object type: records every request and answers each that waits for a
// reply with the reply set for its id (an empty reply when none is set).
class FarObject : public CNetObj {
public:
    explicit FarObject(uint32_t objectType) : CNetObj(objectType) {}

    using Responder = std::function<CTaggedRecord(const CMessage& request)>;

    void Dispatch(CMessage& request) override {
        Responder responder;
        {
            std::lock_guard hold(m_mutex);
            const bool waits = request.GetKindByte() == kRudpKindRequest;
            m_served.push_back(Served{request.GetId(), FieldsOf(request), waits});
            m_requests.emplace_back(request);
            if (!waits || m_silent)
                return;
            const auto found = m_responders.find(request.GetId());
            if (found != m_responders.end())
                responder = found->second;
        }
        CMessage reply(16, 16);
        reply.CopyReplyHeader(&request);
        if (responder)
            reply.CopyFields(responder(request));
        static_cast<void>(SendResult(reply));
    }

    // The reply fields for requests with the id; without, the reply is empty.
    void SetReply(uint32_t id, const CTaggedRecord& fields) {
        SetResponder(id, [fields](const CMessage&) { return fields; });
    }
    void SetResponder(uint32_t id, Responder responder) {
        std::lock_guard hold(m_mutex);
        m_responders[id] = std::move(responder);
    }
    // A silent object answers nothing, so that its requesters time out.
    void SetSilent(bool silent) {
        std::lock_guard hold(m_mutex);
        m_silent = silent;
    }

    // Forgets what it served and the replies set, and answers again.
    void Reset() {
        std::lock_guard hold(m_mutex);
        m_served.clear();
        m_requests.clear();
        m_responders.clear();
        m_silent = false;
    }

    std::vector<Served> TakeServed() {
        std::lock_guard hold(m_mutex);
        m_requests.clear();
        return std::exchange(m_served, {});
    }
    int Count(uint32_t id) const {
        std::lock_guard hold(m_mutex);
        int count = 0;
        for (const Served& served : m_served)
            count += served.id == id ? 1 : 0;
        return count;
    }
    // The last request served, whole.
    CMessage LastRequest() const {
        std::lock_guard hold(m_mutex);
        return m_requests.empty() ? CMessage(16, 16) : CMessage(m_requests.back());
    }
    // Waits (bounded in real time) until count requests have been served.
    bool WaitForServed(size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard hold(m_mutex);
                if (m_served.size() >= count)
                    return true;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Served> m_served;
    std::vector<CMessage> m_requests;
    std::map<uint32_t, Responder> m_responders;
    bool m_silent = false;
};

// Makes the real proxy of each type, for references to far objects in replies.
class RealProxyHelper : public CProxyHelper {
public:
    virtual ~RealProxyHelper() = default;

    void Bind(HNetObj) override {}
    void Unbind(HNetObj) override {}
    HNetObj Create(uint32_t objectType) override {
        switch (objectType) {
        case OT_LINE_MANAGER:
            return Make<HLineManagerProxy>();
        case OT_STUDIO:
            return Make<HStudioProxy>();
        case OT_PHONE_LINE:
            return Make<HPhoneLineProxy>();
        case OT_STORAGE_MANAGER:
            return Make<HStorageManagerProxy>();
        default:
            return HNetObj();
        }
    }
    void Destroy(HNetObj object) override { object.Release(); }
    bool IsPublished(HNetObj) override { return true; }

private:
    template <class Handle>
    static HNetObj Make() {
        Handle proxy;
        proxy.Create();
        return proxy;
    }
};

// This process as the far hub of its own proxies: services for the line manager, studio, phone
// line and storage manager types with a far object of each type at kFarIndex, shared by the tests
// of a suite, and fresh proxies of them for each test.
class FarHubTest : public ::testing::Test {
protected:
    static constexpr uint32_t kTypes[] = {OT_LINE_MANAGER, OT_STUDIO, OT_PHONE_LINE, OT_STORAGE_MANAGER};

    static void SetUpTestSuite() {
        SetHostIdOfThisHub(kOwnHost);
        s_pHub = new Hub;
        s_pHub->ports = std::make_unique<CServicePortMap>(8100, 4300, test_objects::FreeUdpPort());
        for (uint32_t type : kTypes) {
            const uint16_t port = test_objects::FreeUdpPort();
            s_pHub->ports->GetService(type, &s_pHub->helper, port);
            s_pHub->serving = s_pHub->serving && port != 0 && s_pHub->ports->FindService(port)->IsListening();
            auto* far = new FarObject(type);
            s_pHub->far[type] = HNetObj(far);
            far->Release();
            CObjDirWriteLock directory;
            s_pHub->far[type].SetIndex(kFarIndex);
            static_cast<void>(directory->RegisterObj(s_pHub->far[type], 0));
            directory->SetAddress(kFarHost, type, kLoopback, port);
        }
        // The directors' type has its helper, so that directors named in replies get proxies.
        s_pHub->ports->GetService(OT_DIRECTOR, &s_pHub->helper, test_objects::FreeUdpPort());
        s_pHub->ports->StartServices();
    }

    static void TearDownTestSuite() {
        delete s_pHub;
        s_pHub = nullptr;
        SetHostIdOfThisHub(1);
    }

    void SetUp() override {
        ASSERT_TRUE(s_pHub->serving) << "the far hub's services could not open their ports";
        for (uint32_t type : kTypes)
            Far(type).Reset();
        SetFarHostMostlyDead(false);
        m_lineManager.Create();
        m_studio.Create();
        m_line.Create();
        m_storage.Create();
        for (const HNetObj& proxy : {HNetObj(m_lineManager), HNetObj(m_studio), HNetObj(m_line), HNetObj(m_storage)}) {
            proxy.SetHostId(kFarHost);
            proxy.SetIndex(kFarIndex);
        }
    }

    void TearDown() override {
        m_lineManager.Release();
        m_studio.Release();
        m_line.Release();
        m_storage.Release();
    }

    // Everything sent to the far object of the type, once a request that waits for its reply has
    // been answered after it (the far service serves in arrival order).
    std::vector<Served> TakeServedInOrder(uint32_t type) {
        CProxyRequest sync(kSyncRequest);
        CMessage reply(16, 16);
        EXPECT_TRUE(sync.Ask(*ProxyOf(type).GetBody(), reply));
        std::vector<Served> served = Far(type).TakeServed();
        EXPECT_FALSE(served.empty());
        if (!served.empty() && served.back().id == kSyncRequest)
            served.pop_back();
        return served;
    }

    HNetObj ProxyOf(uint32_t type) const {
        switch (type) {
        case OT_LINE_MANAGER:
            return m_lineManager;
        case OT_STUDIO:
            return m_studio;
        case OT_PHONE_LINE:
            return m_line;
        default:
            return m_storage;
        }
    }

    static FarObject& Far(uint32_t type) { return static_cast<FarObject&>(*s_pHub->far.at(type).GetBody()); }

    static void SetFarHostMostlyDead(bool dead) {
        CObjDirWriteLock directory;
        directory->SetHostMostlyDead(kFarHost, dead);
    }

    HLineManagerProxy m_lineManager;
    HStudioProxy m_studio;
    HPhoneLineProxy m_line;
    HStorageManagerProxy m_storage;

private:
    struct Hub {
        ~Hub() {
            far.clear();
            ports.reset();
        }
        RealProxyHelper helper;
        std::unique_ptr<CServicePortMap> ports;
        std::map<uint32_t, HNetObj> far;
        bool serving = true;
    };
    static inline Hub* s_pHub = nullptr;
};

}  // namespace proxy_test
