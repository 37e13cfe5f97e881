// The network line base, the global line list and the line events.
#include "NetAccess/NetLine.h"

#include "foundation/Trace.h"

#include <mutex>

TRACE_MODULE_OF(trace_modules::kNetAccessLine);

namespace {

// Guards the list head, the count, and each line's next link, registered flag and phone-line
// handle.
std::mutex g_listMutex;
CNetLine* g_pFirstLine = nullptr;  // guarded by g_listMutex
std::int32_t g_lineCount = 0;      // guarded by g_listMutex
// Atomic, so the sink can be swapped without the list lock.
std::atomic<CLineEventSink*> g_pLineEventSink{nullptr};

struct StateNames {
    const char* name;
    const char* abbrev;
};
// Indexed by state value, so the order must match net_line_state; the assertion below catches a
// count mismatch but not a reordering.
constexpr StateNames kStateNames[] = {
    {"unknown", "unkn"},      {"notready", "nrdy"}, {"spidpend", "spid"},   {"idle", "idle"},
    {"inringing", "ring"},    {"accept", "acpt"},   {"connected", "conn"},  {"disconnecting", "disc"},
    {"seizepending", "spnd"}, {"seized", "szed"},   {"proceeding", "proc"}, {"outringing", "otrg"},
    {"suspending", "susp"},   {"resuming", "resm"}, {"farEndBusy", "febz"},
};
constexpr std::int32_t kStateCount = static_cast<std::int32_t>(std::size(kStateNames));
static_assert(kStateCount == net_line_state::kFarEndBusy + 1, "one name for each line state");

}  // namespace

void SetLineEventSink(CLineEventSink* sink) { g_pLineEventSink = sink; }

// The pointer is loaded once, so a sink removed between the check and the call is still the one
// called.
void SendLineEvent(const NetLineEvent& event) {
    CLineEventSink* sink = g_pLineEventSink;
    if (sink != nullptr)
        sink->PHFmessage_send(event);
}

CNetLine::CNetLine() : Route64(EndpointMode::kPlain) {}

// Unlinks by walking a pointer to each link, so removing the head and removing an inner line take
// the same path. A line that was never registered skips the walk.
CNetLine::~CNetLine() {
    std::lock_guard<std::mutex> lock(g_listMutex);
    if (m_bRegistered == 0)
        return;
    for (CNetLine** link = &g_pFirstLine; *link != nullptr; link = &(*link)->m_pNext) {
        if (*link == this) {
            *link = m_pNext;
            --g_lineCount;
            break;
        }
    }
}

// Inserts at the head, so the newest line is visited first; registering also clears the bound
// flag.
void CNetLine::Register() {
    std::lock_guard<std::mutex> lock(g_listMutex);
    if (m_bRegistered != 0)
        return;
    m_pNext = g_pFirstLine;
    g_pFirstLine = this;
    m_bRegistered = 1;
    m_bBound = 0;
    ++g_lineCount;
}

// m_bShared is const and initialized to 1, so a line is free exactly when it is unbound and idle.
bool CNetLine::IsFree() const { return m_bBound == 0 && m_bShared != 0 && m_state == net_line_state::kIdle; }

// Testing and binding under the list lock keeps two concurrent AllocFreeLine calls from handing
// out the same line. The first free line in list order is the most recently registered one.
CNetLine* CNetLine::AllocFreeLine() {
    std::lock_guard<std::mutex> lock(g_listMutex);
    for (CNetLine* line = g_pFirstLine; line != nullptr; line = line->m_pNext) {
        if (line->IsFree()) {
            line->m_bBound = 1;
            return line;
        }
    }
    return nullptr;
}

// The count is a snapshot; a line may be bound or change state as soon as the lock is released.
std::int32_t CNetLine::CountFreeLines() {
    std::lock_guard<std::mutex> lock(g_listMutex);
    std::int32_t count = 0;
    for (const CNetLine* line = g_pFirstLine; line != nullptr; line = line->m_pNext)
        count += line->IsFree() ? 1 : 0;
    return count;
}

std::int32_t CNetLine::GetLineCount() {
    std::lock_guard<std::mutex> lock(g_listMutex);
    return g_lineCount;
}

CNetLine* CNetLine::GetFirstLine() {
    std::lock_guard<std::mutex> lock(g_listMutex);
    return g_pFirstLine;
}

CNetLine* CNetLine::GetNextLine() const {
    std::lock_guard<std::mutex> lock(g_listMutex);
    return m_pNext;
}

void CNetLine::SetPhoneLine(const HPhoneLine& phoneLine) {
    std::lock_guard<std::mutex> lock(g_listMutex);
    m_phoneLine = phoneLine;
}

HPhoneLine CNetLine::GetPhoneLine() const {
    std::lock_guard<std::mutex> lock(g_listMutex);
    return m_phoneLine;
}

const char* CNetLine::StateName(std::int32_t state) {
    return state >= 0 && state < kStateCount ? kStateNames[state].name : "?";
}

const char* CNetLine::StateAbbrev(std::int32_t state) {
    return state >= 0 && state < kStateCount ? kStateNames[state].abbrev : "?";
}

// previousState and newState are filled for every kind of event, not only for state changes.
void CNetLine::Report(std::uint8_t kind, std::int32_t previousState, std::int32_t newState) {
    NetLineEvent event;
    event.line = this;
    event.kind = kind;
    event.previousState = previousState;
    event.newState = newState;
    SendLineEvent(event);
}
