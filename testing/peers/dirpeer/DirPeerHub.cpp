// CDirPeerHub: the logging device, the studio and the director of a two-hub director test.
#include "testing/peers/dirpeer/DirPeerHub.h"

#include "HubAudio/Route64.h"
#include "calls/Application.h"
#include "calls/ApplicationCall.h"
#include "calls/Studio.h"
#include "directors/DirDevice.h"
#include "directors/DirDeviceProxy.h"
#include "directors/Directors.h"
#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"

#include <mutex>
#include <vector>

namespace {

// The peer's device is known at the same index as this hub's own device; the two differ only by
// the host they are registered under.
constexpr int32_t kDeviceIndex = 1;

// A device that logs every request it is sent as "ID TAG=VALUE ...", with " *" added when the
// request reached its device operation. An entry is logged whole, once its dispatch is over, so
// that a reader never takes it before it knows whether it reached the device.
class CLoggingDevice final : public CDirDevice {
public:
    // Fixes this device's route at this host, device 5, channel 7, which the peer's route command
    // reads back. The result of Set is dropped.
    CLoggingDevice() : CDirDevice("peer desk") { static_cast<void>(GetRoute64()->Set(HostId(::GetHostId()), 5, 7)); }

    void Dispatch(CMessage& request) override {
        std::string entry = Describe(request);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The flag is reset, and later read, under the lock. The lock is not held across
            // CDirDevice::Dispatch, so Notify can take it from inside the dispatch.
            m_bReached = false;
        }
        CDirDevice::Dispatch(request);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(m_bReached ? entry + " *" : entry);
    }

    // Any notification during a dispatch counts as reaching the device and earns that entry its "
    // *".
    void Notify(const DeviceNotification&) override { Reached(); }

    std::string Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string all;
        // Entries are joined with "; " and then cleared, so each call returns only what came since
        // the last. With none it returns an empty string, and two entries give "4000; 4001".
        for (const std::string& entry : m_entries)
            all += (all.empty() ? "" : "; ") + entry;
        m_entries.clear();
        return all;
    }

private:
    // The request's id and its fields, leaving out the addressing that every request carries.
    static std::string Describe(const CMessage& request) {
        std::string text = std::to_string(request.GetId());
        for (size_t i = 0; i < request.GetFieldCount(); ++i) {
            char tag[5] = {};
            // A field whose tag cannot be read as text is skipped.
            if (!request.GetTagTextAt(i, tag))
                continue;
            const std::string name(tag);
            if (name == "H_ID" || name == "OBJT" || name == "INDX")
                continue;
            const uint32_t key = MakeTag(tag);
            // Strings are quoted and every other field is read as an integer, giving for example
            // 4012 LINE=2 COL_=0 STAT=769 TIME=0.
            if (request.GetFieldType(key) == kFieldString)
                text += " " + name + "=\"" + request.GetString(key) + "\"";
            else
                text += " " + name + "=" + std::to_string(request.GetInt(key));
        }
        return text;
    }
    void Reached() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReached = true;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_entries;  // guarded by m_mutex
    bool m_bReached = false;             // guarded by m_mutex: the request in dispatch reached the device
};

template <class Body>
HNetObj Adopt(Body* body) {
    // The handle takes the body first and the reference from new is released after, so the handle
    // is left holding the object.
    HNetObj handle(static_cast<CNetObj*>(body));
    body->Release();
    return handle;
}

}  // namespace

CDirPeerHub::CDirPeerHub(const PeerOptions& options) : CPeerHub(options, OT_DIR_DEVICE), m_nPeerId(options.peerId) {
    m_device = Adopt(new CLoggingDevice());
    m_peerDevice = MakeDirDeviceProxy();
    m_peerDevice.SetHostId(options.peerId);
    m_peerDevice.SetIndex(kDeviceIndex);
    {
        // Both objects are registered under one write lock: this device with 0 and the proxy with
        // the peer's id. The lock ends before the services start.
        CObjDirWriteLock directory;
        m_device.SetIndex(kDeviceIndex);
        static_cast<void>(directory->RegisterObj(m_device, 0));
        static_cast<void>(directory->RegisterObj(m_peerDevice, options.peerId));
    }
    StartServices();
}

CDirPeerHub::~CDirPeerHub() {
    // This applies only when Attach has made the application. The director and studio are released
    // on the pump that runs them, before the application is destroyed.
    if (GetApplication() != nullptr) {
        OnPump([&] {
            m_director.Release();
            m_studio.Release();
        });
        DestroyApplication();
        RemoveDirectors();
    }
    m_peerDevice.Release();
    m_device.Release();
    StopServices();
}

void CDirPeerHub::OnPump(const std::function<void()>& function) { static_cast<void>(RunOnApplication(function)); }

std::string CDirPeerHub::TakeRequests() { return static_cast<CLoggingDevice*>(m_device.GetBody())->Take(); }

std::string CDirPeerHub::Attach() {
    // A second attach fails. So does any attach after a failed one, because the application it
    // made stays.
    if (GetApplication() != nullptr)
        return "attach failed";
    CreateApplication();
    InstallDirectors();
    OnPump([&] {
        auto* studio = new CStudio("Studio A", nullptr);
        m_studio = HStudio(studio);
        studio->Release();
        for (int32_t line = 0; line < 3; ++line)
            studio->MapNumberToLine(CPhoneNumber("100"), line, true);
        // The director is attached to the peer's device through the proxy. An invalid handle here
        // makes Attach answer "attach failed".
        m_director = HAppDir(studio->Attach(false, HDirDeviceBase(m_peerDevice), nullptr, nullptr, false));
    });
    if (!m_director.IsValid())
        return "attach failed";
    return "attached " + std::string(m_director->GetName());
}

std::string CDirPeerHub::Route() {
    Route64* route = nullptr;
    // The route is read on the pump and formatted here. The peer's route 0x0A4F0001, device 5,
    // channel 7 prints as "route 0A4F0001/5/7".
    OnPump([&] { route = m_director->GetRoute64(); });
    if (route == nullptr)
        return "route none";
    const NodeAddress address = route->GetNodeAddress();
    char text[64];
    std::snprintf(text, sizeof text, "route %08X/%d/%d", address.GetHost().GetValue(), address.GetDevice(),
                  address.GetChannel());
    return text;
}

void CDirPeerHub::LineState(int32_t line, uint16_t state) {
    OnPump([&] { StudioOf(m_studio)->UpdateLineState(HCallDirector(), line, state); });
}

void CDirPeerHub::Handset(bool up) {
    m_director->Handset(up);
    // The empty call returns only once the pump has run it.
    OnPump([] {});
}

void CDirPeerHub::Text(int32_t textType, int32_t line, const char* text) {
    // The caller's text pointer can be used on the pump only because OnPump waits for the function
    // to finish.
    OnPump([&] { m_director->PostText(textType, line, text); });
}

void CDirPeerHub::ShowChange(const char* newShow, const char* oldShow) {
    OnPump([&] { m_director->Relay(DeviceNotification::ShowChange(newShow, oldShow)); });
}

void CDirPeerHub::DialKey(char key) {
    OnPump([&] { m_director->Relay(DeviceNotification::DialKey(key)); });
}
