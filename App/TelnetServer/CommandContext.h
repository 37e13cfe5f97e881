// What a console command reaches of whoever runs it: the repeat table of a
// telnet session or of the command runner (ICommandContext), and the place
// its output goes (CCommandOutput).
//
// The interpreter lives above this layer; a session hands its lines to it
// through ICommandInterpreter, which the interpreter's layer implements.
#pragma once

#include <cstdint>

#include "foundation/TraceSink.h"

// Command output is a trace sink as well, so that command output and the
// trace lines that a session or the daily log file receives land together.
using CCommandOutput = COutputSink;

struct SRepeatSlot;

// Called for each used repeat entry: the owner's output, the entry's id, the
// entry and the caller's value.
using RepeatListCallback = void (*)(CCommandOutput& output, uint32_t id, const SRepeatSlot& slot, void* user);

// The repeat table of whoever runs a command. Each implementation is used
// only on its owner's thread.
class ICommandContext {
public:
    // Repeats the text every `seconds`, the first time at the next check.
    [[nodiscard]] virtual bool AddRepeat(uint32_t seconds, const char* text) = 0;
    // Runs the text daily at the local time of day given.
    [[nodiscard]] virtual bool AddDailyRepeat(uint32_t hour, uint32_t minute, uint32_t second, const char* text) = 0;
    virtual void ListRepeats(RepeatListCallback callback, void* user) = 0;
    // False for an id of 32 or more, or a slot not in use.
    [[nodiscard]] virtual bool RemoveRepeat(uint32_t id) = 0;

protected:
    ~ICommandContext() = default;
};

// Runs console command lines. The hub's command interpreter implements it;
// sessions and repeat tables use it.
class ICommandInterpreter {
public:
    // Runs every command of the line; false only when a command asked to end
    // the session ("bye").
    [[nodiscard]] virtual bool ExecuteLine(ICommandContext& context, CCommandOutput& output, const char* line) = 0;

protected:
    ~ICommandInterpreter() = default;
};
