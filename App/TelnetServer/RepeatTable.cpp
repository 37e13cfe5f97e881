// The repeat table of a telnet session or the command runner.
#include "TelnetServer/RepeatTable.h"

#include "platform/Clock.h"

// Scans from slot 0, so a new entry always gets the lowest free id, and an id freed by Remove is
// handed out again.
SRepeatSlot* CRepeatTable::FreeSlot() {
    for (SRepeatSlot& slot : m_slots) {
        if (!slot.inUse)
            return &slot;
    }
    return nullptr;
}

bool CRepeatTable::Add(uint32_t seconds, const char* text, time_t now) {
    SRepeatSlot* slot = FreeSlot();
    if (slot == nullptr || text == nullptr)
        return false;
    slot->inUse = true;
    slot->periodSeconds = seconds;
    // Due at once: the next RunDue with a time at or after `now` runs it.
    slot->nextRun = now;
    slot->text = text;
    return true;
}

bool CRepeatTable::AddDaily(uint32_t hour, uint32_t minute, uint32_t second, const char* text, time_t now) {
    std::tm local{};
    if (!platform::LocalTime(now, &local))
        return false;
    local.tm_hour = static_cast<int>(hour);
    local.tm_min = static_cast<int>(minute);
    local.tm_sec = static_cast<int>(second);
    // Setting only the time of day keeps today's date; -1 leaves daylight saving for the
    // conversion to decide.
    local.tm_isdst = -1;
    time_t next = platform::MakeLocalTime(&local);
    if (next == -1)
        return false;
    // E.g. at 14:00 a request for 09:00 becomes tomorrow at 09:00; a request for exactly now stays
    // due today.
    if (next < now)
        next += kSecondsPerDay;
    if (!Add(kSecondsPerDay, text, next))
        return false;
    return true;
}

bool CRepeatTable::Remove(uint32_t id) {
    if (id >= kSlotCount || !m_slots[id].inUse)
        return false;
    m_slots[id] = SRepeatSlot{};
    return true;
}

void CRepeatTable::List(CCommandOutput& output, RepeatListCallback callback, void* user) const {
    for (uint32_t id = 0; id < kSlotCount; ++id) {
        if (m_slots[id].inUse)
            callback(output, id, m_slots[id], user);
    }
}

void CRepeatTable::RunDue(time_t now, ICommandInterpreter& interpreter, ICommandContext& context,
                          CCommandOutput& output) {
    for (SRepeatSlot& slot : m_slots) {
        if (!slot.inUse || slot.nextRun > now)
            continue;
        // The next time moves on from the planned time, not from `now`, so a daily entry keeps its
        // time of day.
        slot.nextRun += slot.periodSeconds;
        // The line may change the table (a repeated "repeat" command), so it
        // runs from a copy.
        const std::string text = slot.text;
        if (!interpreter.ExecuteLine(context, output, text.c_str()))
            slot = SRepeatSlot{};
    }
}
