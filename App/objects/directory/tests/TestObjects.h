// Small fakes for the tests of the object model: a network object that records its lifetime and
// the requests it serves, a proxy helper that records what the directory asks of it, and a trace
// sink that keeps the lines it receives.
#pragma once

#include "objects/directory/HNetObj.h"
#include "objects/directory/NetObj.h"
#include "objects/directory/ProxyHelper.h"
#include "testing/TraceCapture.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CMessage;

namespace test_objects {

// What happened to the fakes that point at it.
struct Lifetime {
    std::atomic<int> finalReleases{0};
    std::atomic<int> destructions{0};
    // Live-reference count seen by OnFinalRelease (must be 0).
    std::atomic<int> countAtFinalRelease{-1};
};

// A network object of any type. Each request it serves runs the handler, if one is set.
class FakeNetObj : public CNetObj {
public:
    static constexpr const char* kClassName = "FakeNetObj";

    explicit FakeNetObj(uint32_t objectType, Lifetime* lifetime = nullptr)
        : CNetObj(objectType), m_pLifetime(lifetime) {}
    ~FakeNetObj() override {
        if (m_pLifetime != nullptr)
            ++m_pLifetime->destructions;
    }

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CNetObj::IsKindOf(name); }

    void OnFinalRelease() override {
        if (m_pLifetime == nullptr)
            return;
        m_pLifetime->countAtFinalRelease = GetRefCount();
        ++m_pLifetime->finalReleases;
    }

    void Dispatch(CMessage& request) override {
        ++m_nDispatched;
        if (m_handler)
            m_handler(*this, request);
    }

    void SetHandler(std::function<void(FakeNetObj&, CMessage&)> handler) { m_handler = std::move(handler); }
    int GetDispatchCount() const { return m_nDispatched; }

private:
    Lifetime* m_pLifetime;
    std::function<void(FakeNetObj&, CMessage&)> m_handler;
    std::atomic<int> m_nDispatched{0};
};

// A new fake whose only reference the handle holds.
inline HNetObj MakeObject(uint32_t objectType, Lifetime* lifetime = nullptr) {
    auto* body = new FakeNetObj(objectType, lifetime);
    HNetObj handle(body);
    body->Release();
    return handle;
}

// Records the directory's calls; its proxies are FakeNetObjs of its type.
class FakeProxyHelper : public CProxyHelper {
public:
    explicit FakeProxyHelper(bool published = true) : m_published(published) {}
    virtual ~FakeProxyHelper() = default;

    void Bind(HNetObj object) override { Record("Bind", object); }
    void Unbind(HNetObj object) override { Record("Unbind", object); }
    HNetObj Create(uint32_t objectType) override {
        ++m_nCreated;
        return MakeObject(objectType, &m_proxies);
    }
    void Destroy(HNetObj object) override {
        Record("Destroy", object);
        object.Release();
    }
    bool IsPublished(HNetObj) override { return m_published; }

    void SetPublished(bool published) { m_published = published; }
    // "Bind 3.1" and the like: the call, then the object's type and index.
    std::vector<std::string> TakeCalls() {
        std::lock_guard hold(m_mutex);
        return std::exchange(m_calls, {});
    }
    int GetCreatedCount() const { return m_nCreated; }
    Lifetime& Proxies() { return m_proxies; }

private:
    void Record(const char* call, const HNetObj& object) {
        std::lock_guard hold(m_mutex);
        m_calls.push_back(std::string(call) + " " + std::to_string(object.GetType()) + "." +
                          std::to_string(object.GetIndex()));
    }

    std::atomic<bool> m_published;
    std::atomic<int> m_nCreated{0};
    Lifetime m_proxies;
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

using testing_support::TraceCapture;

}  // namespace test_objects
