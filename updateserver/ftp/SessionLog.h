// SessionLog: the FTP server's log of what its clients did and what it did with them, held to a
// few kilobytes a minute however many clients write it and however they try.
//
// Per client address each distinct line is said once in a minute (the texts are kept and compared
// whole), then counted; when the minute is over, the lines counted are told with their counts, also
// when the clients have gone quiet, and what is still counted is told at the stop. The lines said
// in a minute share one budget, and each address a few kilobytes of it; an address's first lines
// of the minute may take any of what is left, its further ones only what is not kept back for the
// addresses that come later, so that a client who comes late in a minute still has its first lines
// said. Past the budget, lines are counted and told in one line for their address at the minute's
// end (the lines repeated most told first, each with its count); addresses beyond the table, and
// counts beyond the budget of count lines, in one line for all sources.
//
// Threading and lifetime: Say may be called from any thread; the table has its own lock. Start
// and Stop belong to the owner's thread: Start starts the thread that tells the counts of a minute
// once it is over, Stop joins it and tells every count left. The destructor stops. The sink must
// outlive the log.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "updateserver/ftp/ServerLog.h"

namespace updateserver {

class SessionLog {
public:
    static constexpr uint64_t kMinuteMs = 60000;
    // The lines said in a minute, in bytes, count lines aside.
    static constexpr size_t kBudgetBytes = 6144;
    // The count lines told at a minute's end, in bytes, and the one line for what they cannot tell.
    static constexpr size_t kCountBytes = 1536;
    static constexpr size_t kLastCountLineBytes = 80;
    // What one address may say in a minute.
    static constexpr size_t kMostBytesPerSource = 2048;
    // An address's first lines of a minute, up to this many bytes, may take any of the budget left.
    static constexpr size_t kFirstBytes = 192;
    // The part of the budget that only first lines may take.
    static constexpr size_t kKeptForLaterBytes = 3584;
    // Addresses with a line said in the minute; the lines of others are counted together.
    static constexpr size_t kMostSources = 64;

    explicit SessionLog(ServerLog& sink);
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    void Start();
    void Stop();

    // Formats like printf a line (ending in "\n") about the client at `source` (an IPv4 address,
    // host order), and says or counts it.
    void Say(uint32_t source, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    struct Text {
        std::string text;
        uint64_t repeats = 0;  // times it came after it was said
    };
    struct Source {
        uint32_t address = 0;
        size_t bytes = 0;         // said in the minute
        std::vector<Text> texts;  // said in the minute
        uint64_t notSaid = 0;     // lines beyond its budget
    };

    // The lines to write for text from source, the counts of a minute that is over first.
    std::vector<std::string> NoteLocked(uint32_t source, const std::string& text);
    // The source's entry; null when the table is full.
    Source* EntryLocked(uint32_t source);
    [[nodiscard]] bool HasRoomLocked(const Source& source, size_t bytes) const;
    static bool HasCounts(const Source& source);
    // The count lines of the minute, which ends.
    std::vector<std::string> EndMinuteLocked();
    // Appends the source's count lines within its share and the room left; the count it could not tell.
    static uint64_t TellCounts(const Source& source, size_t share, size_t& room, std::vector<std::string>& lines);
    // Appends "who: N more lines in the last minute" when there is room; the count it could not tell.
    static uint64_t TellNotSaid(const std::string& who, uint64_t notSaid, size_t& room,
                                std::vector<std::string>& lines);
    void TellCountsWhenDue();
    void Write(const std::vector<std::string>& lines);

    ServerLog& m_sink;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_minuteEndMs = 0;     // guarded by m_mutex; 0 while no minute is under way
    size_t m_bytes = 0;             // guarded by m_mutex: said in the minute
    std::vector<Source> m_sources;  // guarded by m_mutex
    uint64_t m_othersNotSaid = 0;   // guarded by m_mutex: lines of addresses beyond the table
    bool m_bStopping = false;       // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace updateserver
