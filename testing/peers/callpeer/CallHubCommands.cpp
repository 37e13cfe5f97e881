// CCallHub's commands: one table of the verbs a test sends, what each needs, and the answers.
#include "testing/peers/callpeer/CallHub.h"
#include "testing/peers/callpeer/StandInLine.h"

#include "calls/Application.h"
#include "calls/LineManager.h"
#include "calls/LineState.h"
#include "calls/PhoneLine.h"
#include "calls/Studio.h"
#include "calls/StudioLine.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/interfaces/HDirDeviceBase.h"

#include <cstdio>
#include <sstream>

namespace {

// Uppercase, at least four digits: 0x2A gives "0x002A". Sixteen bytes hold "0x" with eight digits
// and the terminator.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

// Each verb appears once, so a verb whose need is not met makes the command unknown rather than
// falling through to another entry.
const CCallHub::Command CCallHub::kCommands[] = {
    {"link", Needs::kNothing, &CCallHub::Link},
    {"ask", Needs::kFarStudio, &CCallHub::AskFarStudio},
    {"linkaudio", Needs::kAudio, &CCallHub::LinkAudio},
    {"linked", Needs::kAudio, &CCallHub::AudioLinked},
    {"xp", Needs::kAudio, &CCallHub::Crosspoints},
    {"channels", Needs::kAudio, &CCallHub::Channels},
    {"stall", Needs::kPositiveTime, &CCallHub::StallFor},
    {"update", Needs::kNothing, &CCallHub::UpdateFreeLines},
    {"ring", Needs::kLineOfLinesHub, &CCallHub::Ring},
    {"bavail", Needs::kLineOfLinesHub, &CCallHub::ReportBChannel},
    {"clear", Needs::kLineOfLinesHub, &CCallHub::ClearFarEnd},
    {"net", Needs::kLineOfLinesHub, &CCallHub::NetLineState},
    {"select", Needs::kLineOfStudio, &CCallHub::ProducerSelects},
    {"air", Needs::kLineOfStudio, &CCallHub::TalentAirs},
    {"hold", Needs::kLineOfStudio, &CCallHub::ProducerHolds},
    {"state", Needs::kLineOfStudio, &CCallHub::StudioLineState},
};

// Numbers that are absent stay -1: "ring 1" gives first 1 and second -1.
bool CCallHub::Answer(const std::string& command, std::string& answer) {
    std::istringstream text(command);
    CommandWords words;
    text >> words.verb >> words.first >> words.second;
    for (const Command& entry : kCommands) {
        if (words.verb == entry.verb && Meets(entry.needs, words.first)) {
            answer = (this->*entry.answer)(words);
            return true;
        }
    }
    return false;
}

// Line indexes are range-checked here, which is why the commands index m_netLines, m_lines and the
// studio lines without checks. "stall 0" is unknown because its time must be positive.
bool CCallHub::Meets(Needs needs, int32_t first) const {
    switch (needs) {
    case Needs::kNothing:
        return true;
    case Needs::kFarStudio:
        return m_farStudio.IsValid();
    case Needs::kAudio:
        return m_pAudioLayer != nullptr;
    case Needs::kPositiveTime:
        return first > 0;
    case Needs::kLineOfLinesHub:
        return m_role == Role::kLines && first >= 0 && first < kLineCount;
    case Needs::kLineOfStudio:
        return m_role == Role::kStudio && first >= 0 && first < CStudio::kLineCount;
    }
    return false;
}

// The other hub's line manager (at the studio's hub) or studio (at the lines' hub), as discovery
// would announce it.
std::string CCallHub::Link(const CommandWords& words) {
    // The studio's hub links to the far line manager, the lines hub to the far studio. words.first
    // is the far object's index, as its ready line printed it.
    const uint32_t type = m_role == Role::kStudio ? OT_LINE_MANAGER : OT_STUDIO;
    HNetObj proxy;
    {
        CObjDirWriteLock directory;
        proxy = directory->CreateProxy(m_peerId, type, words.first, true);
    }
    const bool made = proxy.IsValid();
    // m_farStudio is stored even when no proxy was made. Its IsValid then fails, and "ask" stays
    // unknown.
    if (type == OT_STUDIO)
        m_farStudio = HStudioBase(proxy);
    Settle();
    Settle();
    // Waits on the helper of the type just linked, so the answer means the far object is bound.
    const bool bound = WaitForFarBinds(type == OT_STUDIO ? static_cast<CProxyHelperBindDispatcher&>(m_studios)
                                                         : m_lineManagers);
    return made && bound ? "linked" : "link failed";
}

// The linked far studio's answers to the questions a hub asks of another's studio, on one line.
std::string CCallHub::AskFarStudio(const CommandWords&) {
    const HStudioBase& studio = m_farStudio;
    std::ostringstream answer;
    // Every question goes to the far studio through the proxy. The bools print as 0 and 1, since
    // no boolalpha is set.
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

// The other hub's remote connection manager, as discovery would announce it.
std::string CCallHub::LinkAudio(const CommandWords& words) {
    bool made = false;
    {
        CObjDirWriteLock directory;
        // Unlike Link, no binds are waited for; "linked" means only that the proxy was made.
        made = directory->CreateProxy(m_peerId, OT_REMOTE_CONN_MANAGER, words.first, true).IsValid();
    }
    return made ? "linked" : "link failed";
}

std::string CCallHub::AudioLinked(const CommandWords&) { return CCallPeerAudio::Linked(m_peerId); }

std::string CCallHub::Crosspoints(const CommandWords&) { return CCallPeerAudio::Crosspoints(); }

std::string CCallHub::Channels(const CommandWords&) { return CCallPeerAudio::Channels(); }

std::string CCallHub::StallFor(const CommandWords& words) {
    Stall(std::chrono::milliseconds(words.first));
    return "stalling";
}

std::string CCallHub::UpdateFreeLines(const CommandWords&) {
    // Settle lets the pool update finish before the answer.
    GetApplication()->PhLineEvent(0, MSG_POOL_UPDATE);
    Settle();
    return "updated";
}

std::string CCallHub::Ring(const CommandWords& words) {
    StandInLine* netLine = m_netLines[words.first];
    CPhoneLine* line = PhoneLineOf(m_lines[words.first]);
    OnPump([&] {
        netLine->incoming = true;
        netLine->called = kNumber;
        netLine->state = net_line_state::kInRinging;
        line->PostPhLineEvent(MSG_RING_LINE);
    });
    // "ring -1"-style answers carry kNoPosition when no offer came within the bound.
    return "ring " + std::to_string(WaitForOffer(*line));
}

// The network line reports its B-channel, as a board does once a call is connected.
std::string CCallHub::ReportBChannel(const CommandWords& words) {
    CPhoneLine* line = PhoneLineOf(m_lines[words.first]);
    OnPump([&] { line->PostPhLineEvent(MSG_AUDIO_READY); });
    Settle();
    return "bavail " + std::to_string(words.first);
}

std::string CCallHub::ClearFarEnd(const CommandWords& words) {
    StandInLine* netLine = m_netLines[words.first];
    CPhoneLine* line = PhoneLineOf(m_lines[words.first]);
    OnPump([&] {
        netLine->state = net_line_state::kIdle;
        line->PostPhLineEvent(MSG_DROP_LINE);
    });
    Settle();
    return "cleared";
}

std::string CCallHub::NetLineState(const CommandWords& words) {
    const StandInLine* netLine = m_netLines[words.first];
    CPhoneLine* line = PhoneLineOf(m_lines[words.first]);
    std::string answer;
    OnPump([&] {
        // The studio is read on the pump. "far" means the line is bound to a studio, "none" that
        // it is not.
        const HStudioBase studio = line->GetStudio();
        answer = "net " + std::to_string(words.first) + " " + std::to_string(netLine->state.load()) + " " +
                 (studio.IsValid() ? "far" : "none");
    });
    return answer;
}

std::string CCallHub::ProducerSelects(const CommandWords& words) {
    // The second number is passed through unchanged and is -1 when absent.
    OnPump([&] { m_pStudio->HandleSelectLine(m_producer, words.first, words.second); });
    return StudioLineState(words);
}

std::string CCallHub::TalentAirs(const CommandWords& words) {
    OnPump([&] { m_pStudio->HandleSelectLine(m_talent, words.first, words.second); });
    return StudioLineState(words);
}

std::string CCallHub::ProducerHolds(const CommandWords& words) {
    OnPump([&] { m_pStudio->HoldLine(m_producer, words.first, false); });
    return StudioLineState(words);
}

// The studio line's state once the pump has run what the command posted.
std::string CCallHub::StudioLineState(const CommandWords& words) {
    // What the command posted has run before the state is read.
    Settle();
    std::string answer;
    OnPump([&] {
        answer = "state " + std::to_string(words.first) + " " + Hex(m_pStudio->GetLine(words.first)->GetState());
    });
    return answer;
}
