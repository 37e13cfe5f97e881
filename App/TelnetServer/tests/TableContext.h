// A command context for tests: its own repeat table on the current clock, as
// a session has, listing to the output it was given.
#pragma once

#include "TelnetServer/RepeatTable.h"
#include "platform/Clock.h"

class TableContext final : public ICommandContext {
public:
    explicit TableContext(CCommandOutput& output) : m_output(output) {}

    bool AddRepeat(uint32_t seconds, const char* text) override {
        return table.Add(seconds, text, platform::WallTime());
    }
    bool AddDailyRepeat(uint32_t hour, uint32_t minute, uint32_t second, const char* text) override {
        return table.AddDaily(hour, minute, second, text, platform::WallTime());
    }
    void ListRepeats(RepeatListCallback callback, void* user) override { table.List(m_output, callback, user); }
    bool RemoveRepeat(uint32_t id) override { return table.Remove(id); }

    CRepeatTable table;

private:
    CCommandOutput& m_output;
};
