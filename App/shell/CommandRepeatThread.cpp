// The command runner: the command file and the repeated commands, into the
// daily log file.
#include "shell/CommandRepeatThread.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/Paths.h"

CCommandRepeatThread& CCommandRepeatThread::Instance(ICommandInterpreter& interpreter) {
    // Never deleted: the runner lives until the process ends.
    static CCommandRepeatThread* instance = new CCommandRepeatThread(interpreter);
    return *instance;
}

CCommandRepeatThread::CCommandRepeatThread(ICommandInterpreter& interpreter)
    : CAppThread(5000, 0, "CommandRepeatThread", 0), m_interpreter(interpreter) {}

CCommandRepeatThread::~CCommandRepeatThread() {
    // The thread is stopped and joined before the log closes, so no check can still be writing to
    // it.
    Stop(0);
    Join();
    m_log.Close();
}

bool CCommandRepeatThread::Open(const char* commandFile, const char* logFolder) {
    // A path of exactly 260 characters is rejected; 259 is accepted.
    if (commandFile == nullptr || logFolder == nullptr || std::strlen(commandFile) >= kMaxPath)
        return false;
    m_commandFile = commandFile;
    return m_log.Open(logFolder);
}

bool CCommandRepeatThread::Start(const char* commandFile, const char* logFolder) {
    if (!Open(commandFile, logFolder))
        return false;
    CAppThread::Start();
    return true;
}

uint32_t CCommandRepeatThread::Run() {
    bool first = true;
    uint64_t lastCheck = 0;
    while (m_bRun) {
        const uint64_t now = platform::MonotonicMs();
        // first makes the initial check run at once instead of after 5 seconds; the unsigned
        // difference of monotonic times stays correct as time moves on.
        if (first || now - lastCheck >= kCheckPeriodMs) {
            first = false;
            lastCheck = now;
            Check(platform::WallTime());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    }
    return 0;
}

void CCommandRepeatThread::Check(time_t now) {
    // exchange reads and clears the flag in one step, so a reload asked for while the file runs
    // sets it again and runs at the next check; the flag starts true, so the first check always
    // runs the file.
    if (m_reload.exchange(false))
        RunCommandFile();
    m_repeats.RunDue(now, m_interpreter, *this, m_log);
}

void CCommandRepeatThread::RunCommandFile() {
    const std::string path = platform::MapWindowsPath(m_commandFile);
    // fclose runs on every way out; a missing file is skipped without a log entry.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file)
        return;
    (void)m_log.Puts("Load config file.\n");
    char chunk[kLineChunk + 1];
    // fgets stops after kLineChunk characters, so a 300-character line runs as a 255-character
    // command line and then a 45-character one.
    while (std::fgets(chunk, sizeof chunk, file.get()) != nullptr) {
        chunk[std::strcspn(chunk, "\n")] = '\0';
        // A failing line is logged and the following lines still run.
        if (!m_interpreter.ExecuteLine(*this, m_log, chunk))
            (void)m_log.Printf("Error executing line: '%s'\n", chunk);
    }
}

bool CCommandRepeatThread::AddRepeat(uint32_t seconds, const char* text) {
    return m_repeats.Add(seconds, text, platform::WallTime());
}

bool CCommandRepeatThread::AddDailyRepeat(uint32_t hour, uint32_t minute, uint32_t second, const char* text) {
    return m_repeats.AddDaily(hour, minute, second, text, platform::WallTime());
}

void CCommandRepeatThread::ListRepeats(RepeatListCallback callback, void* user) {
    m_repeats.List(m_log, callback, user);
}

bool CCommandRepeatThread::RemoveRepeat(uint32_t id) { return m_repeats.Remove(id); }
