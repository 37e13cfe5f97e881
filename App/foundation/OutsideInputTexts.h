// COutsideInputTexts: how a log that a client's own input writes (a session log, which keeps what
// a person did) stays within bounds without losing what each client did. Per source address each
// distinct text is said once, then counted, and said again with its count when it comes in a later
// minute of the source; a source says at most kBudgetBytes (and kMostTexts distinct texts) a
// minute, and the lines beyond are counted and told, with the texts counted but not said again, in
// one line when the source's next minute begins. As with COutsideInputLine, a table keeps at most
// kMostSources sources, and the sources beyond it share one entry.
//
// Threading: any thread may call Note; the table has its own lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/OutsideInputLine.h"

class COutsideInputTexts {
public:
    static constexpr size_t kMostSources = COutsideInputLine::kMostSources;
    static constexpr size_t kBudgetBytes = 4096;
    static constexpr size_t kMostTexts = kBudgetBytes / 16;

    // What to write for one more line of a source.
    struct SSaying {
        bool say = false;           // the text itself
        uint64_t count = 0;         // times of the text since it was last said, this one included
        uint64_t notSaid = 0;       // lines of the source's last minute not said: told first when above 0
        bool otherSources = false;  // counted in the entry of the sources beyond the table
    };

    // The line `text` comes from `source` (an IPv4 address, host order).
    [[nodiscard]] SSaying Note(uint32_t source, std::string_view text);

private:
    struct SText {
        size_t hash = 0;
        uint64_t sinceLine = 0;  // times since it was said
    };
    struct SSource {
        uint32_t address = 0;
        bool inUse = false;
        uint64_t minuteStartMs = 0;  // when the first line of the source's minute was said
        size_t bytesInMinute = 0;
        uint64_t overBudget = 0;   // lines of the minute beyond its budget
        std::vector<SText> texts;  // said in the minute
    };

    SSource& EntryLocked(uint32_t source, uint64_t now, bool& otherSources);
    SSaying NoteLocked(SSource& entry, std::string_view text, uint64_t now);
    // Lines of the entry's minute that were counted and not said.
    static uint64_t NotSaid(const SSource& entry);

    std::mutex m_lock;
    uint64_t m_generation = 0;                      // guarded by m_lock
    std::array<SSource, kMostSources> m_sources{};  // guarded by m_lock
    SSource m_others;                               // guarded by m_lock
};

// The lines to write for `text` (with its line end) from `source` as `saying` says: the count of
// the source's lines not said, then the text with its count; none when nothing is said.
std::vector<std::string> OutsideInputTextsLines(const COutsideInputTexts::SSaying& saying, uint32_t source,
                                                const std::string& text);
