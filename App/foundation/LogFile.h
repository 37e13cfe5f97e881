// CLogFile: the hub's trace lines on disk, one text file per local calendar
// day named after the date ("2026-05-30.log" in the log folder). It opens
// today's file for appending, moves to the next day's file at the first write
// after local midnight, deletes dated files older than a number of days, and
// can stop writing for the rest of the day when a daily byte limit is
// reached. A log opened on "stdout" writes to standard output instead.
//
// Threading: every public method takes the file's own lock, so trace lines
// (written under the trace lock) and console output (from the command-repeat
// thread) may arrive on any thread. Time comes from platform::WallTime.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "foundation/CritSect.h"

class CLogFile {
public:
    static constexpr size_t kPathSize = 260;  // with the NUL
    static constexpr int32_t kKeepForever = -1;

    CLogFile() = default;
    virtual ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Sets up the name and opens today's file: `folder` (made with its
    // parents when missing; the working directory when null), `prefix`
    // (null for none; "stdout" writes to standard output), `extension` (with
    // or without its dot; null for "log"), and how many days of files a purge
    // keeps (0 counts as 1, kKeepForever never purges). False when the name
    // does not fit kPathSize or the file cannot be opened.
    [[nodiscard]] bool Open(const char* prefix, const char* extension, const char* folder, int32_t daysToKeep);
    // (Re)opens the file of the current local date.
    [[nodiscard]] bool OpenToday();
    // Appends the text and flushes it; a closed log ignores the call. At or
    // after the next local midnight, the next day's file is opened first.
    void Write(const char* text);
    // The most bytes one day's file may hold (0: no limit), from the next
    // write on.
    void SetSizeLimit(uint32_t bytes);
    // Closes the file (standard output stays open); the name stays, so
    // OpenToday can open it again.
    void Close();

    // The current file name as the hub writes it ("stdout" for standard
    // output; empty before Open).
    std::string Path() const;
    bool IsOpen() const;

private:
    bool OpenTodayLocked();
    void WriteLocked(const char* text);
    void CloseLocked();
    void Purge(const std::tm& today);
    bool IsPurgeable(const std::string& fileName, const std::tm& cutOff) const;

    mutable CCritSect m_lock;
    // Every member below is guarded by m_lock.
    std::string m_folder;     // as given, ending in a separator
    std::string m_prefix;     // file names: prefix + date + m_extension
    std::string m_extension;  // with its dot
    char m_path[kPathSize] = {};
    size_t m_datePosition = 0;  // where the ten date characters go; 0 when not set up
    bool m_toStandardOutput = false;
    std::FILE* m_file = nullptr;
    time_t m_nextMidnight = 0;  // 0 when the file never rolls over
    int32_t m_daysToKeep = 0;
    uint32_t m_sizeLimit = 0;
    uint32_t m_size = 0;  // bytes in today's file
    bool m_limitReached = false;
};
