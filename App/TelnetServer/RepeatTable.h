// CRepeatTable: the commands that a telnet session or the command runner
// repeats, every so many seconds or once a day, in 32 numbered slots.
//
// Threading: a table belongs to its owner's thread (one session, or the
// runner) and is used only there, so it has no lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "TelnetServer/CommandContext.h"

// One entry of the table; its id is its slot index.
struct SRepeatSlot {
    bool inUse = false;
    uint32_t periodSeconds = 0;
    time_t nextRun = 0;
    std::string text;
};

class CRepeatTable {
public:
    static constexpr uint32_t kSlotCount = 32;
    static constexpr uint32_t kSecondsPerDay = 86400;

    // Takes the lowest free slot, due at `now`; false when all are in use.
    [[nodiscard]] bool Add(uint32_t seconds, const char* text, time_t now);
    // Takes the lowest free slot, due at the next local time of day given
    // (today, or tomorrow when that moment has passed), every 86400 seconds.
    [[nodiscard]] bool AddDaily(uint32_t hour, uint32_t minute, uint32_t second, const char* text, time_t now);
    [[nodiscard]] bool Remove(uint32_t id);
    // Calls back for every used slot in id order.
    void List(CCommandOutput& output, RepeatListCallback callback, void* user) const;
    // Runs every entry due at `now`, in id order: its next run moves on by its
    // period first, then its text runs; an entry whose line ends the session
    // ("bye") is freed.
    void RunDue(time_t now, ICommandInterpreter& interpreter, ICommandContext& context, CCommandOutput& output);

    [[nodiscard]] const SRepeatSlot& Slot(uint32_t id) const { return m_slots[id]; }

private:
    [[nodiscard]] SRepeatSlot* FreeSlot();

    SRepeatSlot m_slots[kSlotCount];
};
