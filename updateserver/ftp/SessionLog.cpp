// The FTP server's log, told apart by client and text within a budget for any minute.
#include "updateserver/ftp/SessionLog.h"

#include <algorithm>
#include <cstdarg>

#include "platform/Clock.h"
#include "platform/FormatText.h"
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "platform/ThreadStart.h"

namespace updateserver {

namespace {

// "text (N more times in the last minute)", the text's line end kept at the end.
std::string RepeatLine(const std::string& text, uint64_t repeats) {
    // Drops one trailing newline so the count goes before the line end and adds a newline in every
    // case; for example "x\n" with 3 repeats becomes "x (3 more times in the last minute)\n".
    const size_t length = text.ends_with('\n') ? text.size() - 1 : text.size();
    return text.substr(0, length) + " (" + std::to_string(repeats) + (repeats == 1 ? " more time" : " more times") +
           " in the last minute)\n";
}

}  // namespace

// A source has something to tell at the minute's end when some of its lines went unsaid or a said
// text came again; only these sources share the count room.
bool SessionLog::HasCounts(const Source& source) {
    return source.notSaid > 0 ||
           std::any_of(source.texts.begin(), source.texts.end(), [](const Text& said) { return said.repeats > 0; });
}

SessionLog::SessionLog(ServerLog& sink) : m_sink(sink) {}

SessionLog::~SessionLog() { Stop(); }

void SessionLog::Start() {
    // A second Start while the thread runs does nothing; m_bStopping is reset under the lock so
    // that the log can start again after a Stop.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = false;
    }
    m_thread = platform::StartThread([this] { TellCountsWhenDue(); });
}

void SessionLog::Stop() {
    if (!m_thread.joinable())
        return;
    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_mutex);
        // The flag is set and the notify sent while the mutex is held, so the thread cannot check
        // the flag and then miss the wake before it waits.
        m_bStopping = true;
        m_changed.notify_all();
    }
    m_thread.join();
    {
        std::lock_guard lock(m_mutex);
        // After the join no other thread ends minutes, so the counts still pending are taken here
        // and written after the lock is released.
        lines = EndMinuteLocked();
    }
    Write(lines);
}

void SessionLog::Say(uint32_t source, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The text is formatted before the lock is taken, and the lines are written after it is
    // released, so the sink is never called with m_mutex held.
    const std::string text = FormatTextV(format, arguments);
    va_end(arguments);
    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_mutex);
        lines = NoteLocked(source, text);
    }
    Write(lines);
}

std::vector<std::string> SessionLog::NoteLocked(uint32_t source, const std::string& text) {
    const uint64_t now = platform::MonotonicMs();
    std::vector<std::string> lines;
    // A minute that is over but not yet ended by the thread (for example, when the clock jumped)
    // is ended here, so its count lines come before the new text.
    if (m_minuteEndMs != 0 && now >= m_minuteEndMs)
        lines = EndMinuteLocked();
    if (m_minuteEndMs == 0) {
        // Starting a minute wakes the counting thread, which waits without limit while no minute
        // is under way.
        m_minuteEndMs = now + kMinuteMs;
        m_changed.notify_all();
    }
    Source* entry = EntryLocked(source);
    if (entry == nullptr) {
        ++m_othersNotSaid;
        return lines;
    }
    const auto known = std::find_if(entry->texts.begin(), entry->texts.end(),
                                    [&](const Text& said) { return said.text == text; });
    // A repeat of a text already said this minute takes no budget; it is only counted.
    if (known != entry->texts.end()) {
        ++known->repeats;
        return lines;
    }
    // Old entries are forgotten first, so the budget covers the last 60 s whenever the minute
    // began.
    ForgetOldLocked(now);
    if (!HasRoomLocked(source, text.size())) {
        ++entry->notSaid;
        return lines;
    }
    entry->texts.push_back({text, 0});
    m_said.push_back({now, source, text.size()});
    m_saidBytes += text.size();
    lines.push_back(text);
    return lines;
}

// Linear search; the table is capped at kMostSources and emptied at each minute's end.
SessionLog::Source* SessionLog::EntryLocked(uint32_t source) {
    const auto found = std::find_if(m_sources.begin(), m_sources.end(),
                                    [source](const Source& entry) { return entry.address == source; });
    if (found != m_sources.end())
        return &*found;
    if (m_sources.size() >= kMostSources)
        return nullptr;
    m_sources.push_back({source, {}, 0});
    return &m_sources.back();
}

bool SessionLog::HasRoomLocked(uint32_t source, size_t bytes) const {
    size_t sourceBytes = bytes;
    for (const Said& said : m_said) {
        if (said.source == source)
            sourceBytes += said.bytes;
    }
    const size_t most = source == kEveryClient ? kMostBytesForEveryClient : kMostBytesPerSource;
    if (m_saidBytes + bytes > kBudgetBytes || sourceBytes > most)
        return false;
    // With kBudgetBytes 6144 and kKeptForLaterBytes 3584, only lines of a source whose total stays
    // within 192 bytes may use the last 3584 bytes. For example, with 3000 bytes said and a
    // 50-byte line, a source that said 100 bytes gets it said (150 ≤ 192), but one that said 200
    // bytes gets it counted, because 3050 > 2560.
    return sourceBytes <= kFirstBytes || m_saidBytes + bytes <= kBudgetBytes - kKeptForLaterBytes;
}

void SessionLog::ForgetOldLocked(uint64_t nowMs) {
    // m_said is oldest first, so the loop stops at the first entry still inside the minute.
    while (!m_said.empty() && m_said.front().atMs + kMinuteMs <= nowMs) {
        m_saidBytes -= m_said.front().bytes;
        m_said.pop_front();
    }
}

std::vector<std::string> SessionLog::EndMinuteLocked() {
    std::vector<std::string> lines;
    // 1536 - 80 = 1456 bytes go to the sources' lines; the 80 are added back for the closing "All
    // sources" line.
    size_t room = kCountBytes - kLastCountLineBytes;
    uint64_t untold = m_othersNotSaid;
    // The counts of every client's lines first, with any of the room: they are few, as few of
    // them are said.
    const auto isEveryClient = [](const Source& source) { return source.address == kEveryClient; };
    const auto everyClient = std::find_if(m_sources.begin(), m_sources.end(), isEveryClient);
    if (everyClient != m_sources.end())
        untold += TellCounts(*everyClient, room, room, lines);
    const auto counting = static_cast<size_t>(
        std::count_if(m_sources.begin(), m_sources.end(),
                      [&](const Source& source) { return HasCounts(source) && !isEveryClient(source); }));
    // The share is taken from the room left after every client's lines; for example, 1400 bytes
    // and 4 counting addresses give 350 bytes each.
    const size_t share = room / std::max<size_t>(counting, 1);
    for (const Source& source : m_sources) {
        if (!isEveryClient(source))
            untold += TellCounts(source, share, room, lines);
    }
    // What was kept back is for the line of what none of them could tell.
    room += kLastCountLineBytes;
    (void)TellNotSaid("All sources", untold, room, lines);
    m_minuteEndMs = 0;
    // The texts are forgotten, so each line is said again in the next minute, while m_said and its
    // bytes carry over.
    m_sources.clear();
    m_othersNotSaid = 0;
    return lines;
}

uint64_t SessionLog::TellCounts(const Source& source, size_t share, size_t& room, std::vector<std::string>& lines) {
    // The lines repeated most are told first.
    std::vector<const Text*> repeated;
    for (const Text& said : source.texts) {
        if (said.repeats > 0)
            repeated.push_back(&said);
    }
    // A stable sort keeps equal counts in the order the texts were first said.
    std::stable_sort(repeated.begin(), repeated.end(),
                     [](const Text* a, const Text* b) { return a->repeats > b->repeats; });
    uint64_t notSaid = source.notSaid;
    size_t used = 0;
    for (const Text* said : repeated) {
        std::string line = RepeatLine(said->text, said->repeats);
        // A line that does not fit is skipped and its repeats join the "more lines" count, but
        // shorter lines after it may still fit.
        if (used + line.size() > share || line.size() > room) {
            notSaid += said->repeats;
            continue;
        }
        used += line.size();
        room -= line.size();
        lines.push_back(std::move(line));
    }
    const std::string who = source.address == kEveryClient ? std::string("Every client")
                                                           : platform::DottedAddress(source.address);
    return TellNotSaid(who, notSaid, room, lines);
}

uint64_t SessionLog::TellNotSaid(const std::string& who, uint64_t notSaid, size_t& room,
                                 std::vector<std::string>& lines) {
    if (notSaid == 0)
        return 0;
    std::string line = who + ": " + std::to_string(notSaid) + " more lines in the last minute\n";
    // When there is no room, the count is returned so that the caller adds it to the "All sources"
    // line.
    if (line.size() > room)
        return notSaid;
    room -= line.size();
    lines.push_back(std::move(line));
    return 0;
}

void SessionLog::TellCountsWhenDue() {
    (void)platform::SetCurrentThreadName("FTPLogCounts");
    std::unique_lock lock(m_mutex);
    while (!m_bStopping) {
        const uint64_t minuteEnd = m_minuteEndMs;
        const auto changed = [&] { return m_bStopping || m_minuteEndMs != minuteEnd; };
        // With no minute under way, the thread waits until NoteLocked starts one or Stop is
        // called.
        if (minuteEnd == 0) {
            platform::WaitFor(lock, m_changed, platform::kInfinite, changed);
            continue;
        }
        // When woken by a change (a stop, or a minute ended and begun by Say), the loop starts
        // over with the new minute's end.
        if (platform::WaitUntil(lock, m_changed, minuteEnd, changed))
            continue;
        const std::vector<std::string> lines = EndMinuteLocked();
        // The lock is released while the sink writes, so Say is not held up by it.
        lock.unlock();
        Write(lines);
        lock.lock();
    }
}

void SessionLog::Write(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        m_sink.Write(line);
}

}  // namespace updateserver
