// CCallHub: the call handling of a test peer and the commands that drive it.
#include "testing/peers/callpeer/CallHub.h"
#include "testing/peers/callpeer/StandInLine.h"

#include "HubAudio/RemoteConManProxy.h"
#include "calls/Application.h"
#include "calls/ApplicationCall.h"
#include "calls/HubCallAudio.h"
#include "calls/LineManager.h"
#include "calls/LineState.h"
#include "calls/PhoneLine.h"
#include "calls/Studio.h"
#include "calls/StudioLine.h"
#include "calls/tests/ButtonlessDirector.h"
#include "calls/tests/SilentCallAudio.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/interfaces/HDirDeviceBase.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

// How long a ring command waits for the line manager to finish offering the call.
constexpr std::chrono::seconds kOfferBound{10};

// A producer that takes calls at its speaker, or a talent whose calls go on air at the hybrids,
// noting the notifications it gets.
class PeerDirector final : public calls_test::ButtonlessDirector {
public:
    PeerDirector(CStudio& studio, bool talent) : m_studio(studio), m_bTalent(talent) {}

    bool IsTalent() const override { return m_bTalent; }
    int32_t GetState() const override { return 0; }
    int32_t GetConnectTarget() override { return CONNECT_SPEAKER; }
    CRefString GetName() const override { return CRefString("producer"); }
    bool IsFree() const override { return false; }
    bool AttachDirDevice(HDirDeviceBase) override { return false; }
    void SetSeizedLine(int32_t) override {}
    // Makes this director the line's owner and puts the line on the speaker (locked variant for a
    // locked line). The studio is told only when SetLineState returns true.
    void ConnectLine(CStudioLine& line) override {
        const HCallDirector self(static_cast<CCallDirectorBase*>(this));
        line.SetOwner(self);
        if (line.SetLineState(line.IsLocked() ? LINE_STATE_SPEAKER_LOCKED : LINE_STATE_SPEAKER))
            m_studio.UpdateCallDirectorLine(self, line.GetIndex());
    }
    void DelayDump(bool) override {}
    void PostText(int32_t, int32_t, const char*) override {}
    void RingLine(const char*, int32_t) override { ++rings; }
    void AnswerLine(const char*, int32_t, int32_t) override {}
    void LineState(int32_t, int32_t, uint16_t, uint32_t) override {}
    void DropLine(const char*, int32_t) override { ++drops; }
    void SelectLine(const char*, int32_t, int32_t) override {}
    void SeizeLine(int32_t, int32_t) override {}
    void SetBusyAll(bool) override {}

    // Counts of RingLine and DropLine notifications received.
    int rings = 0;
    int drops = 0;

private:
    CStudio& m_studio;
    bool m_bTalent;
};

// The director factory ignores the device, the name and the last flag, and makes a producer or a
// talent by the flag. Release gives up the reference from new, leaving the returned handle's.
HCallDirector MakeDirector(CStudio& studio, HDirDeviceBase, const char*, bool talent, bool) {
    auto* director = new PeerDirector(studio, talent);
    HCallDirector handle(static_cast<CCallDirectorBase*>(director));
    director->Release();
    return handle;
}

}  // namespace

CCallHub::CCallHub(const PeerOptions& options, Role role, bool audio)
    : CPeerHub(options, OT_LINE_MANAGER, &m_lineManagers), m_role(role), m_remoteConMans(&MakeRemoteConManProxy) {
    AddService(OT_STUDIO, &m_studios, static_cast<uint16_t>(options.servicePort + 1), options,
               static_cast<uint16_t>(options.peerPort + 1));
    AddService(OT_PHONE_LINE, &m_phoneLines, static_cast<uint16_t>(options.servicePort + 2), options,
               static_cast<uint16_t>(options.peerPort + 2));
    m_peerId = options.peerId;
    if (audio) {
        // The remote connection manager is served one port further, 9003/9103 in that example.
        AddService(OT_REMOTE_CONN_MANAGER, &m_remoteConMans, static_cast<uint16_t>(options.servicePort + 3), options,
                   static_cast<uint16_t>(options.peerPort + 3));
        m_pAudioLayer = std::make_unique<CCallPeerAudio>();
        m_pAudio = std::make_unique<CHubCallAudio>();
    } else {
        m_pAudio = std::make_unique<calls_test::SilentCallAudio>();
    }
    SetCallAudio(m_pAudio.get());
    // registered gathers every setup step into m_bReady. Each call sits left of && so it still
    // runs after an earlier failure.
    bool registered = !m_pAudioLayer || m_pAudioLayer->IsReady();
    // The factory is in place before the studio attaches its producer and talent below.
    SetDirectorFactory(&MakeDirector);
    CreateApplication();
    CLineManager* lineManager = CreateLineManager();
    {
        CObjDirWriteLock directory;
        registered = directory->RegisterObj(HNetObj(static_cast<CNetObj*>(lineManager)), 0) && registered;
    }
    if (role == Role::kLines) {
        for (int i = 0; i < kLineCount; ++i) {
            auto netLine = std::make_unique<StandInLine>();
            if (m_pAudioLayer) {
                netLine->route = m_pAudioLayer->AddLineEndpoint();
                registered = netLine->route != nullptr && registered;
            }
            m_netLines.push_back(netLine.get());
            HPhoneLine line(new CPhoneLine(false));
            // Gives up the reference from new, leaving the handle's.
            line.GetBody()->Release();
            PhoneLineOf(line)->AdoptNetLine(std::move(netLine));
            PhoneLineOf(line)->AddDirectoryNumber(CPhoneNumber(kNumber));
            m_lines.push_back(line);
            CObjDirWriteLock directory;
            registered = directory->RegisterObj(HNetObj(line), 0) && registered;
        }
    } else {
        m_pStudio = new CStudio("far studio", nullptr);
        m_studio = HStudio(m_pStudio);
        m_pStudio->Release();
        std::vector<CHybrid*> hybrids;
        if (m_pAudioLayer) {
            for (const char* name : {"hybrid 0", "hybrid 1"}) {
                CHybrid* hybrid = m_pAudioLayer->AddHybrid(name);
                registered = hybrid != nullptr && registered;
                if (hybrid != nullptr)
                    hybrids.push_back(hybrid);
            }
        }
        // Both studio lines answer kNumber, so an offered call can land on either.
        OnPump([&] {
            m_pStudio->MapNumberToLine(CPhoneNumber(kNumber), 0, true);
            m_pStudio->MapNumberToLine(CPhoneNumber(kNumber), 1, true);
            for (CHybrid* hybrid : hybrids)
                m_pStudio->AddHybrid(hybrid);
        });
        {
            CObjDirWriteLock directory;
            registered = directory->RegisterObj(HNetObj(m_studio), 0) && registered;
        }
        // The producer and talent attached here are the directors that select, air and hold act
        // through.
        OnPump([&] {
            m_producer = HCallDirector(m_pStudio->Attach(false, HDirDeviceBase(), nullptr, "producer", false));
            m_talent = HCallDirector(m_pStudio->Attach(true, HDirDeviceBase(), nullptr, "talent", false));
        });
    }
    if (m_pAudioLayer)
        m_pAudioLayer->StartLink();
    // Setup events posted to the pump have run before the hub is ready.
    Settle();
    m_bReady = registered;
    // Services start last, so the other hub cannot reach objects that are not yet registered.
    StartServices();
}

CCallHub::~CCallHub() {
    // A running stall is joined first, so the pump is free for the teardown steps below.
    if (m_staller.joinable())
        m_staller.join();
    m_farStudio.Release();
    // Services stop before the objects they serve are released, and after the far studio proxy is
    // dropped.
    StopServices();
    if (m_pStudio != nullptr) {
        // The line manager lets go of the studio on the pump, and Settle runs what that posts
        // before the handles go.
        OnPump([&] {
            if (CLineManager* lineManager = GetLineManager())
                lineManager->UnbindStudio(HStudioBase(m_studio));
        });
        Settle();
    }
    OnPump([&] {
        m_producer.Release();
        m_talent.Release();
        m_studio.Release();
        m_lines.clear();
    });
    DestroyApplication();
    DestroyLineManager();
    SetDirectorFactory(nullptr);
    SetCallAudio(nullptr);
    // The audio layer goes last, after the application pump is destroyed.
    m_pAudioLayer.reset();
}

// Example: a lines hub without audio whose line manager has index 3 prints "ready 3 -1 -1".
std::string CCallHub::ReadyLine() const {
    const CLineManager* lineManager = GetLineManager();
    return "ready " + std::to_string(lineManager != nullptr ? lineManager->GetIndex() : -1) + " " +
           std::to_string(m_pStudio != nullptr ? m_pStudio->GetIndex() : -1) + " " +
           std::to_string(m_pAudioLayer ? m_pAudioLayer->GetManagerIndex() : -1);
}

bool CCallHub::IsServing() const { return m_bReady && CPeerHub::IsServing(); }

// RunOnApplication's result is discarded.
void CCallHub::OnPump(const std::function<void()>& function) { static_cast<void>(RunOnApplication(function)); }

// Polls the line's position on the pump every 5 ms. After 10 s it returns whatever was read last,
// kNoPosition when no offer came.
int32_t CCallHub::WaitForOffer(CPhoneLine& line) {
    const auto deadline = std::chrono::steady_clock::now() + kOfferBound;
    int32_t position = CPhoneLine::kNoPosition;
    for (;;) {
        OnPump([&] { position = line.GetPosition(); });
        if (position != CPhoneLine::kNoPosition || std::chrono::steady_clock::now() > deadline)
            return position;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Only one stall runs at a time. The promise is fulfilled from inside the pump, so Stall returns
// only once the pump is busy, and commands sent after it queue behind the sleep.
void CCallHub::Stall(std::chrono::milliseconds time) {
    if (m_staller.joinable())
        m_staller.join();
    std::promise<void> begun;
    std::future<void> started = begun.get_future();
    m_staller = std::thread([this, time, begun = std::move(begun)]() mutable {
        OnPump([&] {
            begun.set_value();
            std::this_thread::sleep_for(time);
        });
    });
    started.wait();
}

// The bind wait and the number wait share one 10 s deadline.
bool CCallHub::WaitForFarBinds(const CProxyHelperBindDispatcher& helper) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (helper.GetWaitingBindCount() != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The bind its hub answered is posted to the pump before it stops waiting.
    Settle();
    return WaitForFarStudioNumbers(deadline);
}

bool CCallHub::WaitForFarStudioNumbers(std::chrono::steady_clock::time_point deadline) {
    // The line manager binds a far studio once the numbers it asks off the pump are in.
    for (;;) {
        size_t awaiting = 0;
        // The count is read on the pump, where the line manager works.
        OnPump([&awaiting] {
            if (const CLineManager* lineManager = GetLineManager())
                awaiting = lineManager->GetFarStudiosAwaitingNumbers();
        });
        if (awaiting == 0)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The second pass runs whatever the events of the first pass posted.
void CCallHub::Settle() {
    OnPump([] {});
    OnPump([] {});
}
