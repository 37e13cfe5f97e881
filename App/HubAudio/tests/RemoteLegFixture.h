// The fixture of the remote leg tests: a hub whose one Varix device is cabled to device 4 of the
// far hub, this hub's remote connection manager and a stand-in for the far hub's (of the test's
// class) in the directory, a line endpoint of this hub on MVIP timeslot 5, and an endpoint of the
// far hub as this hub knows it (an address on the far host).
#pragma once

#include "AudioTestSupport.h"

#include "objects/directory/ObjDirLock.h"

namespace audio_testing {

inline constexpr uint32_t kFarHost = kOwnHost + 1;
inline constexpr int32_t kFarVarix = 4;

template <class FarManager>
class TRemoteLegTest : public AudioHubTest {
protected:
    // A new far manager of the class, held by the handle.
    template <class Manager = FarManager>
    static HNetObj MakeFar() {
        auto* far = new Manager();
        HNetObj handle(far);
        far->Release();
        return handle;
    }

    void SetUp() override {
        AudioHubTest::SetUp();
        ASSERT_EQ(OpenHub("devices " + std::to_string(m_devices) + "\n"), m_devices);
        ASSERT_TRUE(GetVarix(0)->SetRemote(kFarHost, kFarVarix));
        CObjDirWriteLock directory;
        directory->RegisterService(OT_REMOTE_CONN_MANAGER, nullptr, 7008);
        ASSERT_TRUE(directory->RegisterObj(HNetObj(&m_managers.GetRemoteConMan()), 0));
        m_far.SetHostId(kFarHost);
        ASSERT_TRUE(directory->RegisterObj(HNetObj(&m_far), kFarHost));
        m_line.SetPcm(5);
        ASSERT_TRUE(m_managers.GetRemoteConMan().RegisterRoute64(m_managers.GetRemoteConMan().AllocDevice(), &m_line));
        ASSERT_TRUE(m_farLine.Set(HostId(kFarHost), 7, 3));
    }
    void TearDown() override {
        m_line.Disconnect();
        CGlobalObjDirectory::DestroyInstance();
        AudioHubTest::TearDown();
    }

    // The number of Varix devices the hub opens; the first is the one cabled to the far hub.
    int32_t m_devices = 1;
    // Reference counted, as the directory's objects are: a thread that still holds it when the test
    // ends keeps it until it lets go.
    HNetObj m_farObject{MakeFar()};
    FarManager& m_far = static_cast<FarManager&>(*m_farObject.GetBody());
    Route64 m_line{EndpointMode::kPlain};
    Route64 m_farLine{EndpointMode::kPlain};
};

}  // namespace audio_testing
