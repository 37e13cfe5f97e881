// CCallHub: one hub's call handling for the two-hub call tests: the application pump, the line
// manager, and either phone lines over stand-in network lines ("lines") or a studio with a
// producer ("studio"), served to the other hub on three ports (line managers, studios, phone
// lines: the port given and the two after it). With its audio layer, the hub also runs the audio
// system and its Varix devices, serves its remote connection manager on the third port after the
// one given, gives its network lines endpoints of their own, and the studio two hybrids and a
// talent who puts calls on air.
//
// Threading: commands run on the program's main thread, which hands each to the application
// pump and waits for it.
#pragma once

#include "calls/CallAudio.h"
#include "calls/CallDirector.h"
#include "calls/NetLineLink.h"
#include "objects/interfaces/HPhoneLine.h"
#include "objects/interfaces/HStudio.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/proxies/ProxyHelperLM.h"
#include "objects/proxies/ProxyHelperPhoneLine.h"
#include "objects/proxies/ProxyHelperRemCon.h"
#include "objects/proxies/ProxyHelperStudio.h"
#include "testing/peers/PeerHub.h"
#include "testing/peers/callpeer/PeerAudio.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CPhoneLine;
class CStudio;

class CCallHub final : public CPeerHub {
public:
    enum class Role { kLines, kStudio };

    CCallHub(const PeerOptions& options, Role role, bool audio);
    ~CCallHub() override;

    bool IsServing() const override;
    // "ready" with the indexes of this hub's line manager, studio and remote connection manager
    // (-1 without one).
    std::string ReadyLine() const;
    // Answers one command with one line; false for a command it does not know.
    bool Answer(const std::string& command, std::string& answer);

private:
    class StandInLine;

    // The stand-in lines of a lines hub, and the number they and the studio's lines show.
    static constexpr int kLineCount = 2;
    static constexpr const char* kNumber = "100";

    // A command as given: its verb and up to two numbers (-1 where none is given).
    struct CommandWords {
        std::string verb;
        int32_t first = -1;
        int32_t second = -1;
    };
    // What a command needs besides its verb; a command whose need is not met is not known.
    enum class Needs { kNothing, kFarStudio, kAudio, kPositiveTime, kLineOfLinesHub, kLineOfStudio };
    // One command: its verb, its need and the member that carries it out and answers it.
    struct Command {
        const char* verb;
        Needs needs;
        std::string (CCallHub::*answer)(const CommandWords&);
    };
    // Every command this hub answers (CallHubCommands.cpp).
    static const Command kCommands[];

    [[nodiscard]] bool Meets(Needs needs, int32_t first) const;
    // The commands, each answering with its one line.
    std::string Link(const CommandWords& words);
    std::string AskFarStudio(const CommandWords& words);
    std::string LinkAudio(const CommandWords& words);
    std::string AudioLinked(const CommandWords& words);
    std::string Crosspoints(const CommandWords& words);
    std::string Channels(const CommandWords& words);
    std::string StallFor(const CommandWords& words);
    std::string UpdateFreeLines(const CommandWords& words);
    std::string Ring(const CommandWords& words);
    std::string ReportBChannel(const CommandWords& words);
    std::string ClearFarEnd(const CommandWords& words);
    std::string NetLineState(const CommandWords& words);
    std::string ProducerSelects(const CommandWords& words);
    std::string TalentAirs(const CommandWords& words);
    std::string ProducerHolds(const CommandWords& words);
    std::string StudioLineState(const CommandWords& words);

    // Runs the function on the application pump and waits for it.
    void OnPump(const std::function<void()>& function);
    // Waits until the pump has run what was posted, twice (a posted event may post another).
    void Settle();
    // Waits (bounded) until the binds of far objects that the helper asked are answered and
    // applied; false when one is still unanswered.
    bool WaitForFarBinds(const CProxyHelperBindDispatcher& helper);
    // Waits (until the deadline) until the line manager has bound every far studio with the
    // numbers it asked; true when none waits (or this hub has no line manager).
    bool WaitForFarStudioNumbers(std::chrono::steady_clock::time_point deadline);
    // Waits (bounded) until the line manager has offered the ringing line to the studios or
    // refused it, which takes the far studio's answer; the line's position then.
    int32_t WaitForOffer(CPhoneLine& line);
    // Keeps the application pump busy for the time, as a hub that answers slowly; returns once
    // the pump is busy.
    void Stall(std::chrono::milliseconds time);

    Role m_role;
    CProxyHelperLM m_lineManagers;
    CProxyHelperStudio m_studios;
    CProxyHelperPhoneLine m_phoneLines;
    CProxyHelperRemCon m_remoteConMans;
    std::unique_ptr<CCallAudio> m_pAudio;
    // Built before the application pump and reset after it.
    std::unique_ptr<CCallPeerAudio> m_pAudioLayer;
    std::vector<StandInLine*> m_netLines;
    std::vector<HPhoneLine> m_lines;
    HStudio m_studio;
    CStudio* m_pStudio = nullptr;
    // The other hub's studio, once linked (lines hub).
    HStudioBase m_farStudio;
    HCallDirector m_producer;
    HCallDirector m_talent;
    bool m_bReady = false;
    uint32_t m_peerId = 0;
    // Waits on the pump while the pump stalls; joined before the next stall and the teardown.
    std::thread m_staller;
};
