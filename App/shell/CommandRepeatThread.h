// CCommandRepeatThread: the hub's command runner. At start, and again when
// asked to reload, it runs the command file ("D:\Logs\Logs.cfg" on the hub),
// whose log commands choose what the daily log file records; every 5 seconds
// it runs its due repeated commands. The output of both goes to the daily
// log file, never to a console session.
//
// Threading and lifetime: one process-wide instance (Instance), created on
// first use and never deleted; its thread owns the repeat table and the
// command file. RequestReload and SetMaxLogSize may be called from any
// thread. Tests may build their own runner, which stops and joins its thread
// when destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "TelnetServer/CommandContext.h"
#include "TelnetServer/RepeatTable.h"
#include "foundation/AppThread.h"
#include "foundation/LogFileSink.h"

class CCommandRepeatThread final : public CAppThread, public ICommandContext {
public:
    static constexpr uint32_t kCheckPeriodMs = 5000;
    static constexpr uint32_t kPauseMs = 100;
    static constexpr size_t kMaxPath = 260;
    // A command-file line is read and run in chunks of this many characters.
    static constexpr size_t kLineChunk = 255;

    // The runner, made on the first call with the interpreter given; later
    // calls ignore the argument.
    static CCommandRepeatThread& Instance(ICommandInterpreter& interpreter);

    explicit CCommandRepeatThread(ICommandInterpreter& interpreter);
    ~CCommandRepeatThread() override;

    // Keeps the command file's path (a hub path such as "D:\Logs\Logs.cfg")
    // and opens the daily log file in the log folder. False when an argument
    // is missing, the path is 260 characters or longer, or the log file
    // cannot be opened.
    [[nodiscard]] bool Open(const char* commandFile, const char* logFolder);
    // Open, then the thread; false, without a thread, when Open fails.
    [[nodiscard]] bool Start(const char* commandFile, const char* logFolder);
    // The command file runs again at the next check.
    void RequestReload() { m_reload = true; }
    // The daily log file's byte limit; 0 removes it.
    void SetMaxLogSize(uint32_t bytes) { m_log.SetSizeLimit(bytes); }

    // One check: the command file when a reload is due, then the due repeats,
    // at the time `now`. The thread calls it every 5 seconds.
    void Check(time_t now);

    bool AddRepeat(uint32_t seconds, const char* text) override;
    bool AddDailyRepeat(uint32_t hour, uint32_t minute, uint32_t second, const char* text) override;
    void ListRepeats(RepeatListCallback callback, void* user) override;
    bool RemoveRepeat(uint32_t id) override;

    [[nodiscard]] CLogFileSink& Log() { return m_log; }

    uint32_t Run() override;

private:
    void RunCommandFile();

    ICommandInterpreter& m_interpreter;
    CLogFileSink m_log;
    CRepeatTable m_repeats;  // used on the runner's thread only
    std::atomic<bool> m_reload{true};
    std::string m_commandFile;
};
