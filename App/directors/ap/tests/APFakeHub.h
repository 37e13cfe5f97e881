// A hub without mocks for the fuzz target and the benchmark of the console service: a studio
// that attaches every console to a director of its own, a director that counts the presses it
// gets, a storage manager that knows the user "guest" (without password), and the directory set
// up with them.
#pragma once

#include "foundation/TaggedRecord.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/interfaces/AppDirBase.h"
#include "objects/interfaces/StorageManagerBase.h"
#include "objects/interfaces/StorageRecordHolder.h"
#include "objects/interfaces/StudioBase.h"
#include "objects/interfaces/tests/IdleStudio.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ap_fake {

// What the fake objects were asked to do.
struct SActions {
    std::atomic<int> studioCalls{0};
    std::atomic<int> presses{0};
};

class FakeDirector final : public CAppDirBase {
public:
    // Called with the director on each press.
    using PressHook = std::function<void(const FakeDirector&)>;

    FakeDirector(HDirDeviceBase device, SActions& actions, PressHook hook)
        : m_device(std::move(device)), m_actions(actions), m_hook(std::move(hook)) {}

    void Dispatch(CMessage&) override {}
    void DetachDirDevice(HDirDeviceBase) override {}
    void UpdateAll() override { Press(); }
    void LineButton(int32_t, int32_t) override { Press(); }
    void HoldButton(int32_t) override { Press(); }
    void DropButton(int32_t) override { Press(); }
    void DialKey(char) override { Press(); }
    void Handset(bool) override { Press(); }
    void NextButton() override { Press(); }
    void SpeakerButton() override { Press(); }
    void BusyAllButton() override { Press(); }
    void RecordButton() override { Press(); }
    void DelayDumpButton(bool) override { Press(); }
    void TransferButton() override { Press(); }
    void MuteButton() override { Press(); }
    void SetModeNegated(bool) override { Press(); }
    void SetMode(bool) override { Press(); }
    void Text(int32_t, int32_t, const char*) override { Press(); }

    // The device of the console it was made for.
    const HDirDeviceBase& GetDevice() const { return m_device; }

private:
    void Press() {
        ++m_actions.presses;
        if (m_hook)
            m_hook(*this);
    }

    const HDirDeviceBase m_device;
    SActions& m_actions;
    const FakeDirector::PressHook m_hook;
};

// A studio of one producer "Prod", without password, three columns wide; every attach makes a
// director for the device and, when asked to, keeps the device.
class FakeStudio final : public test_objects::IdleStudio {
public:
    FakeStudio(const char* name, SActions& actions, FakeDirector::PressHook hook = {}, bool keepDevices = false)
        : m_name(name), m_actions(actions), m_hook(std::move(hook)), m_bKeepDevices(keepDevices) {}

    CRefString GetName() override { return m_name; }
    int32_t GetDirectorCount() override { return Count(1); }
    CRefString GetDirectorName(int32_t) override { return "Prod"; }
    bool DirectorHasDevice(int32_t) override { return true; }
    bool IsDirectorProducer(int32_t) override { return true; }
    bool ChangeShow(const char*, const char*) override { return Count(0) != 0; }
    HAppDirBase Attach(bool, HDirDeviceBase device, const char*, const char*, bool) override {
        Count(0);
        if (m_bKeepDevices) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_devices.push_back(device);
        }
        auto* director = new FakeDirector(device, m_actions, m_hook);
        HAppDirBase handle(director);
        director->Release();
        return handle;
    }
    bool CheckPassword(const char*) override { return Count(1) != 0; }
    bool IsActive() override { return Count(1) != 0; }
    int32_t GetHybridCount() override { return 4; }

    std::vector<HDirDeviceBase> TakeDevices() {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_devices, {});
    }

private:
    int32_t Count(int32_t result) {
        ++m_actions.studioCalls;
        return result;
    }

    const CRefString m_name;
    SActions& m_actions;
    const FakeDirector::PressHook m_hook;
    const bool m_bKeepDevices;
    std::mutex m_lock;
    std::vector<HDirDeviceBase> m_devices;  // guarded by m_lock
};

// Knows the user "guest", without password, and nothing else; keeps nothing.
class GuestStorage final : public CStorageManagerBase {
public:
    void Dispatch(CMessage&) override {}
    bool Read(const char* path, const char* name, CTaggedRecord* record) override {
        if (path == nullptr || name == nullptr || std::string(path) != "Users" || std::string(name) != "guest")
            return false;
        record->RemoveAll();
        return true;
    }
    bool Write(const char*, const char*, const CTaggedRecord&) override { return false; }
    bool Exists(const char*, const char*) override { return false; }
    bool Delete(const char*, const char*) override { return false; }
    bool DeletePath(const char*) override { return false; }
    CStorageRecordHolder EnumSubPaths(const char*) override { return CStorageRecordHolder(); }
    CStorageRecordHolder EnumNestedNames(const char*) override { return CStorageRecordHolder(); }
};

// Files the object (whose first reference this adopts) under this hub; false when it cannot.
inline bool RegisterOnThisHub(CNetObj* object) {
    HNetObj handle(object);
    object->Release();
    CObjDirWriteLock directory;
    return directory.IsValid() && directory->RegisterObj(handle, GetHostId());
}

// Makes the directory of the hub "hubA" (host id 1) with the guest storage manager.
inline bool SetUpHub() {
    CGlobalObjDirectory* directory = CGlobalObjDirectory::GetInstance();
    SetHostIdOfThisHub(1);
    directory->SetHostName(1, "hubA");
    directory->RegisterService(OT_STUDIO, nullptr, 7003);
    directory->RegisterService(OT_STORAGE_MANAGER, nullptr, 7006);
    return RegisterOnThisHub(new GuestStorage());
}

}  // namespace ap_fake
