// SessionLog: the FTP server's log of what its clients did and what it did with them, held to a
// few kilobytes a minute however many clients write it and however they try.
//
// Per client address each distinct line is said once in a minute (the texts are kept and compared
// whole), then counted; when the minute is over, the lines counted are told with their counts, also
// when the clients have gone quiet, and what is still counted is told at the stop. Lines about the
// clients as a whole (how many there are) have one source for all, so that every client's coming
// and going shares a few lines a minute.
//
// The lines said share one budget over the last 60 s, whenever a minute of counting began, so that
// a flood that fills the end of one such minute cannot fill the start of the next as well; the
// count lines, told at most once a minute (and at the stop), have a budget of their own. Each
// address has a few kilobytes of the budget; an address's first lines within the last 60 s may
// take any of what is left, its further ones only what is not kept back for the addresses that
// come later, so that a client who comes late while others flood still has its first lines said.
// Past the budget, lines are counted and told in one line for their address at the minute's end
// (the lines repeated most told first, each with its count, those of every client before the
// addresses'); addresses beyond the table, and counts beyond the budget of count lines, in one
// line for all sources.
//
// Threading and lifetime: Say may be called from any thread; the table has its own lock. Start
// and Stop belong to the owner's thread: Start starts the thread that tells the counts of a minute
// once it is over, Stop joins it and tells every count left. The destructor stops. The sink must
// outlive the log.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "updateserver/ftp/ServerLog.h"

namespace updateserver {

class SessionLog {
public:
    static constexpr uint64_t kMinuteMs = 60000;
    // The lines said in the last minute, in bytes, count lines aside.
    static constexpr size_t kBudgetBytes = 6144;
    // The count lines told at a minute's end, in bytes, and the one line for what they cannot tell.
    static constexpr size_t kCountBytes = 1536;
    static constexpr size_t kLastCountLineBytes = 80;
    // What one address may say in the last minute, and what the source of the clients as a whole may.
    static constexpr size_t kMostBytesPerSource = 2048;
    static constexpr size_t kMostBytesForEveryClient = 192;
    // An address's first lines within the last minute, up to this many bytes, may take any of the
    // budget left.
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

    // The source of the lines about the clients as a whole, which no client's address can be.
    static constexpr uint32_t kEveryClient = 0;

    // Formats like printf a line (ending in "\n") about the client at `source` (an IPv4 address,
    // host order), or about every client (kEveryClient), and says or counts it.
    void Say(uint32_t source, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    struct Text {
        std::string text;
        uint64_t repeats = 0;  // times it came after it was said
    };
    struct Source {
        uint32_t address = 0;
        std::vector<Text> texts;  // said in the minute
        uint64_t notSaid = 0;     // lines beyond its budget
    };
    struct Said {
        uint64_t atMs = 0;
        uint32_t source = 0;
        size_t bytes = 0;
    };

    // The lines to write for text from source, the counts of a minute that is over first.
    std::vector<std::string> NoteLocked(uint32_t source, const std::string& text);
    // The source's entry; null when the table is full.
    Source* EntryLocked(uint32_t source);
    [[nodiscard]] bool HasRoomLocked(uint32_t source, size_t bytes) const;
    static bool HasCounts(const Source& source);
    // The count lines of the minute, which ends.
    std::vector<std::string> EndMinuteLocked();
    // Forgets the lines said a minute or more before nowMs.
    void ForgetOldLocked(uint64_t nowMs);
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
    std::deque<Said> m_said;        // guarded by m_mutex: within the last minute, oldest first
    size_t m_saidBytes = 0;         // guarded by m_mutex: of m_said
    std::vector<Source> m_sources;  // guarded by m_mutex
    uint64_t m_othersNotSaid = 0;   // guarded by m_mutex: lines of addresses beyond the table
    bool m_bStopping = false;       // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace updateserver
