// CCallHub: the call handling of a test peer and the commands that drive it.
#include "testing/peers/callpeer/CallHub.h"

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
#include <cstdio>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr int kLineCount = 2;
// How long a ring command waits for the line manager to finish offering the call.
constexpr std::chrono::seconds kOfferBound{10};
constexpr const char* kNumber = "100";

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
    void ConnectLine(CStudioLine& line) override {
        const HCallDirector self(static_cast<CCallDirectorBase*>(this));
        line.SetOwner(self);
        if (line.SetLineState(line.IsLocked() ? LINE_STATE_SPEAKER_LOCKED : LINE_STATE_SPEAKER))
            m_studio.UpdateCallDirectorLine(self, line.GetIndex());
    }
    void DelayDump(bool) override {}
    void PostText(int32_t, int32_t, const char*) override {}
    void RingLine(const char*, int32_t) override { ++rings; }
    void LineState(int32_t, int32_t, uint16_t, uint32_t) override {}
    void DropLine(const char*, int32_t) override { ++drops; }
    void SelectLine(const char*, int32_t, int32_t) override {}
    void SeizeLine(int32_t, int32_t) override {}
    void SetBusyAll(bool) override {}

    int rings = 0;
    int drops = 0;

private:
    CStudio& m_studio;
    bool m_bTalent;
};

HCallDirector MakeDirector(CStudio& studio, HDirDeviceBase, const char*, bool talent, bool) {
    auto* director = new PeerDirector(studio, talent);
    HCallDirector handle(static_cast<CCallDirectorBase*>(director));
    director->Release();
    return handle;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

// A network line that takes every operation at once, as the far end of a simulated network.
class CCallHub::StandInLine final : public CNetLineLink {
public:
    int32_t GetLineState() const override { return state.load(); }
    const char* GetStateName() const override { return "stand-in"; }
    bool IsIncoming() const override { return incoming; }
    bool IsEnabled() const override { return true; }
    const char* GetCalledNumber() const override { return called.c_str(); }
    const char* GetCallingNumber() const override { return "5550100"; }
    Route64* GetRoute() override { return route; }
    int32_t GetBoard() const override { return 0; }
    int32_t GetPort() const override { return 0; }
    int32_t GetChannel() const override { return 0; }
    int32_t Seize(const char*) override {
        incoming = false;
        state = net_line_state::kSeized;
        return 0;
    }
    int32_t Accept(int32_t mode) override {
        if (mode == kAcceptAnswer)
            state = net_line_state::kConnected;
        if (mode == kAcceptRefuse)
            state = net_line_state::kIdle;
        return 0;
    }
    int32_t Disconnect() override {
        state = net_line_state::kIdle;
        return 0;
    }
    int32_t BusyOut(bool) override { return 0; }
    int32_t DialDigit(char) override { return 0; }

    std::atomic<int32_t> state{net_line_state::kIdle};
    // The line's audio endpoint when the hub runs its audio layer.
    Route64* route = nullptr;
    bool incoming = false;
    std::string called;
};

CCallHub::CCallHub(const PeerOptions& options, Role role, bool audio)
    : CPeerHub(options, OT_LINE_MANAGER, &m_lineManagers), m_role(role), m_remoteConMans(&MakeRemoteConManProxy) {
    AddService(OT_STUDIO, &m_studios, static_cast<uint16_t>(options.servicePort + 1), options,
               static_cast<uint16_t>(options.peerPort + 1));
    AddService(OT_PHONE_LINE, &m_phoneLines, static_cast<uint16_t>(options.servicePort + 2), options,
               static_cast<uint16_t>(options.peerPort + 2));
    m_peerId = options.peerId;
    if (audio) {
        AddService(OT_REMOTE_CONN_MANAGER, &m_remoteConMans, static_cast<uint16_t>(options.servicePort + 3), options,
                   static_cast<uint16_t>(options.peerPort + 3));
        m_pAudioLayer = std::make_unique<CCallPeerAudio>();
        m_pAudio = std::make_unique<CHubCallAudio>();
    } else {
        m_pAudio = std::make_unique<calls_test::SilentCallAudio>();
    }
    SetCallAudio(m_pAudio.get());
    bool registered = !m_pAudioLayer || m_pAudioLayer->IsReady();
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
        OnPump([&] {
            m_producer = HCallDirector(m_pStudio->Attach(false, HDirDeviceBase(), nullptr, "producer", false));
            m_talent = HCallDirector(m_pStudio->Attach(true, HDirDeviceBase(), nullptr, "talent", false));
        });
    }
    if (m_pAudioLayer)
        m_pAudioLayer->StartLink();
    Settle();
    m_bReady = registered;
    StartServices();
}

CCallHub::~CCallHub() {
    if (m_staller.joinable())
        m_staller.join();
    m_farStudio.Release();
    StopServices();
    if (m_pStudio != nullptr) {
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
    m_pAudioLayer.reset();
}

std::string CCallHub::ReadyLine() const {
    const CLineManager* lineManager = GetLineManager();
    return "ready " + std::to_string(lineManager != nullptr ? lineManager->GetIndex() : -1) + " " +
           std::to_string(m_pStudio != nullptr ? m_pStudio->GetIndex() : -1) + " " +
           std::to_string(m_pAudioLayer ? m_pAudioLayer->GetManagerIndex() : -1);
}

bool CCallHub::IsServing() const { return m_bReady && CPeerHub::IsServing(); }

void CCallHub::OnPump(const std::function<void()>& function) { static_cast<void>(RunOnApplication(function)); }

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

void CCallHub::Settle() {
    OnPump([] {});
    OnPump([] {});
}

bool CCallHub::Answer(const std::string& command, std::string& answer) {
    std::istringstream words(command);
    std::string verb;
    words >> verb;
    int32_t first = -1;
    int32_t second = -1;
    words >> first >> second;
    if (verb == "link") {
        // The other hub's line manager (at the studio's hub) or studio (at the lines' hub), as
        // discovery would announce it.
        const uint32_t type = m_role == Role::kStudio ? OT_LINE_MANAGER : OT_STUDIO;
        HNetObj proxy;
        {
            CObjDirWriteLock directory;
            proxy = directory->CreateProxy(m_peerId, type, first, true);
        }
        const bool made = proxy.IsValid();
        if (type == OT_STUDIO)
            m_farStudio = HStudioBase(proxy);
        Settle();
        Settle();
        const bool bound = WaitForFarBinds(type == OT_STUDIO ? static_cast<CProxyHelperBindDispatcher&>(m_studios)
                                                             : m_lineManagers);
        answer = made && bound ? "linked" : "link failed";
        return true;
    }
    if (verb == "ask" && m_farStudio.IsValid()) {
        answer = AskFarStudio();
        return true;
    }
    if (m_pAudioLayer && AnswerAudio(verb, first, answer))
        return true;
    if (verb == "stall" && first > 0) {
        Stall(std::chrono::milliseconds(first));
        answer = "stalling";
        return true;
    }
    if (verb == "update") {
        GetApplication()->PhLineEvent(0, MSG_POOL_UPDATE);
        Settle();
        answer = "updated";
        return true;
    }
    if (m_role == Role::kLines && first >= 0 && first < kLineCount) {
        StandInLine* netLine = m_netLines[first];
        CPhoneLine* line = PhoneLineOf(m_lines[first]);
        if (verb == "ring") {
            OnPump([&] {
                netLine->incoming = true;
                netLine->called = kNumber;
                netLine->state = net_line_state::kInRinging;
                line->PostPhLineEvent(MSG_RING_LINE);
            });
            answer = "ring " + std::to_string(WaitForOffer(*line));
            return true;
        }
        if (verb == "bavail") {
            // The network line reports its B-channel, as a board does once a call is connected.
            OnPump([&] { line->PostPhLineEvent(MSG_AUDIO_READY); });
            Settle();
            answer = "bavail " + std::to_string(first);
            return true;
        }
        if (verb == "clear") {
            OnPump([&] {
                netLine->state = net_line_state::kIdle;
                line->PostPhLineEvent(MSG_DROP_LINE);
            });
            Settle();
            answer = "cleared";
            return true;
        }
        if (verb == "net") {
            OnPump([&] {
                const HStudioBase studio = line->GetStudio();
                answer = "net " + std::to_string(first) + " " + std::to_string(netLine->state.load()) + " " +
                         (studio.IsValid() ? "far" : "none");
            });
            return true;
        }
        return false;
    }
    if (m_role == Role::kStudio && first >= 0 && first < CStudio::kLineCount) {
        if (verb == "select")
            OnPump([&] { m_pStudio->HandleSelectLine(m_producer, first, second); });
        else if (verb == "air")
            OnPump([&] { m_pStudio->HandleSelectLine(m_talent, first, second); });
        else if (verb == "hold")
            OnPump([&] { m_pStudio->HoldLine(m_producer, first, false); });
        else if (verb != "state")
            return false;
        Settle();
        OnPump([&] { answer = "state " + std::to_string(first) + " " + Hex(m_pStudio->GetLine(first)->GetState()); });
        return true;
    }
    return false;
}

std::string CCallHub::AskFarStudio() {
    const HStudioBase& studio = m_farStudio;
    std::ostringstream answer;
    answer << "studio '" << static_cast<const char*>(studio.GetName()) << "' numbers " << studio.GetPhoneNumberCount();
    CPhoneNumber number;
    bool cannotMakeBusy = false;
    if (studio.GetPhoneNumber(0, number, &cannotMakeBusy))
        answer << " " << static_cast<const char*>(number) << (cannotMakeBusy ? " fixed" : " busy");
    answer << " directors " << studio.GetDirectorCount();
    for (const int32_t index : {0, 1, 5}) {
        answer << " '" << static_cast<const char*>(studio.GetDirectorName(index)) << "' "
               << studio.DirectorHasDevice(index) << studio.IsDirectorProducer(index);
    }
    answer << " password " << studio.HasPassword() << studio.CheckPassword("any") << " active " << studio.IsActive()
           << " hybrids " << studio.GetHybridCount() << " attach "
           << (studio.Attach(false, HDirDeviceBase(), nullptr, "console", false).IsValid() ? "made" : "refused");
    return answer.str();
}

bool CCallHub::AnswerAudio(const std::string& verb, int32_t first, std::string& answer) {
    if (verb == "linkaudio") {
        // The other hub's remote connection manager, as discovery would announce it.
        bool made = false;
        {
            CObjDirWriteLock directory;
            made = directory->CreateProxy(m_peerId, OT_REMOTE_CONN_MANAGER, first, true).IsValid();
        }
        answer = made ? "linked" : "link failed";
        return true;
    }
    if (verb == "linked") {
        answer = CCallPeerAudio::Linked(m_peerId);
        return true;
    }
    if (verb == "xp") {
        answer = CCallPeerAudio::Crosspoints();
        return true;
    }
    if (verb == "channels") {
        answer = CCallPeerAudio::Channels();
        return true;
    }
    return false;
}
