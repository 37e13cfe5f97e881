// Tests of the daily log file: naming, appending on restart, the size limit,
// rollover at local midnight (daylight-saving days included), the purge, and
// the log on standard output. Time comes from a fake clock.
#include "foundation/LogFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Clock.h"
#include "testing/TempRoot.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOpenLine = "INFO: Open log file\n";

// A tm_isdst of -1 lets MakeLocalTime decide whether daylight saving applies, so a wall-clock time
// converts on either side of a change.
time_t LocalToTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return platform::MakeLocalTime(&local);
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Restarting the search one position past each hit also counts overlapping matches.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class LogFileTest : public ::testing::Test {
protected:
    // Sets the fake clock from a local wall time in whatever zone is currently in effect.
    void SetLocalTime(int year, int month, int day, int hour, int minute, int second) {
        m_clock.SetWallTime(LocalToTime(year, month, day, hour, minute, second));
    }
    // The real folder behind the "D:\\Logs" paths that the tests pass to Open.
    fs::path LogFolder() const { return m_root.Path() / "D" / "Logs"; }
    std::string Read(const std::string& name) const {
        std::ifstream file(LogFolder() / name);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }
    void Touch(const std::string& name) {
        fs::create_directories(LogFolder());
        // Creates the folder first, because the purge tests place files before any log has been
        // opened there.
        std::ofstream(LogFolder() / name) << "old\n";
    }

    testing_support::TempRoot m_root;
    platform::ScopedTimeZone m_zone{"UTC"};
    platform::FakeClock m_clock;
    platform::ScopedClock m_installed{m_clock};
};

TEST_F(LogFileTest, OpensTodaysFileInAFolderItCreates) {
    SetLocalTime(2026, 5, 30, 12, 0, 0);
    CLogFile log;
    // A null prefix gives a name that is the date alone; the folder does not exist yet, and Open
    // creates it.
    ASSERT_TRUE(log.Open(nullptr, "log", "D:\\Logs", 30));
    EXPECT_EQ(log.Path(), "D:\\Logs\\2026-05-30.log");
    log.Write("first line\n");
    log.Write("second line\n");
    EXPECT_EQ(Read("2026-05-30.log"), std::string(kOpenLine) + "first line\nsecond line\n");
}

struct NameCase {
    const char* prefix;
    const char* extension;
    const char* expected;
};

TEST_F(LogFileTest, NamesFollowPrefixAndExtension) {
    SetLocalTime(2026, 5, 30, 12, 0, 0);
    // A leading dot on the extension is optional, a null or empty prefix adds nothing, a null
    // extension gives "log", and a trailing backslash on the folder is not doubled.
    const NameCase cases[] = {
        {nullptr, "log", "D:\\Logs\\2026-05-30.log"},       {nullptr, ".log", "D:\\Logs\\2026-05-30.log"},
        {"", nullptr, "D:\\Logs\\2026-05-30.log"},          {"trace", "txt", "D:\\Logs\\trace2026-05-30.txt"},
        {"trace", ".txt", "D:\\Logs\\trace2026-05-30.txt"},
    };
    for (const NameCase& c : cases) {
        CLogFile log;
        ASSERT_TRUE(log.Open(c.prefix, c.extension, "D:\\Logs\\", 30)) << c.expected;
        EXPECT_EQ(log.Path(), c.expected);
    }
    CLogFile native;
    // A native path, not in drive form, is used as it stands.
    ASSERT_TRUE(native.Open(nullptr, "log", (m_root.Path() / "native").c_str(), 30));
    EXPECT_TRUE(fs::exists(m_root.Path() / "native" / "2026-05-30.log"));
}

TEST_F(LogFileTest, RefusesNamesThatDoNotFitAndFoldersThatCannotBeMade) {
    CLogFile log;
    const std::string longFolder = "D:\\" + std::string(250, 'f');
    // A folder name of 253 characters leaves no room for the file name, so Open fails and the log
    // stays closed; Write on a closed log does nothing.
    EXPECT_FALSE(log.Open(nullptr, "log", longFolder.c_str(), 30));
    log.Write("ignored\n");
    EXPECT_FALSE(log.IsOpen());

    fs::create_directories(m_root.Path() / "D");
    std::ofstream(m_root.Path() / "D" / "blocker") << "a file, not a folder";
    // A file named blocker, sitting where a folder is needed, keeps the folder from being made.
    EXPECT_FALSE(log.Open(nullptr, "log", "D:\\blocker\\Logs", 30));
    EXPECT_FALSE(log.IsOpen());
}

TEST_F(LogFileTest, RestartOnTheSameDayAppendsAndCountsTheOldLength) {
    SetLocalTime(2026, 5, 30, 9, 0, 0);
    {
        CLogFile log;
        ASSERT_TRUE(log.Open(nullptr, "log", "D:\\Logs", 30));
        log.Write(std::string(480, 'a').append("\n").c_str());
    }
    SetLocalTime(2026, 5, 30, 17, 0, 0);
    CLogFile restarted;
    ASSERT_TRUE(restarted.Open(nullptr, "log", "D:\\Logs", 30));
    // 20 + 481 + 20 bytes so far; a limit of 600 leaves room for 78 more.
    restarted.SetSizeLimit(600);
    restarted.Write(std::string(77, 'b').append("\n").c_str());
    // So far 20 + 481 + 20 + 78 = 599 bytes, which is below 600; this 2-byte line would make 601,
    // so the warning takes its place.
    restarted.Write("c\n");
    const std::string content = Read("2026-05-30.log");
    EXPECT_EQ(CountOf(content, kOpenLine), 2u);
    EXPECT_EQ(CountOf(content, std::string(480, 'a')), 1u);
    EXPECT_EQ(CountOf(content, std::string(77, 'b')), 1u);
    EXPECT_EQ(CountOf(content, "c\n"), 0u);
    EXPECT_EQ(CountOf(content, "WARNING: File size limit of 600 bytes reached!"), 1u);
}

TEST_F(LogFileTest, SizeLimitWarnsOnceAndStopsUntilTheNextDay) {
    SetLocalTime(2026, 5, 30, 12, 0, 0);
    CLogFile log;
    ASSERT_TRUE(log.Open(nullptr, "log", "D:\\Logs", 30));
    log.SetSizeLimit(1000);
    log.Write(std::string(969, 'x').append("\n").c_str());  // 20 + 970 = 990 bytes
    log.Write("123456789\n");                               // 990 + 10 is not below 1000
    // After the warning, later lines are dropped without a second warning, however short they are.
    log.Write("dropped\n");
    log.Write("1\n");
    const std::string warning = "\nWARNING: File size limit of 1000 bytes reached! Logging stopped until next day.\n\n";
    EXPECT_EQ(Read("2026-05-30.log"), std::string(kOpenLine) + std::string(969, 'x') + "\n" + warning);

    // The change of day resets the limit and opens the next day's file with its own open line.
    SetLocalTime(2026, 5, 31, 0, 0, 0);
    log.Write("new day\n");
    EXPECT_EQ(Read("2026-05-31.log"), std::string(kOpenLine) + "new day\n");

    // With a limit of 0, a 2001-byte line is written whole.
    log.SetSizeLimit(0);
    log.Write(std::string(2000, 'y').append("\n").c_str());
    EXPECT_EQ(CountOf(Read("2026-05-31.log"), std::string(2000, 'y')), 1u);
}

struct RolloverCase {
    const char* zone;
    int year;
    int month;
    int firstDay;  // the log opens at noon of this day; the next two midnights are checked
};

// The next midnight comes from the calendar: a day of 23 or 25 hours (the
// daylight-saving changes in Berlin on 2026-03-29 and 2026-10-25) still ends
// at its own midnight, and the file opens once per day.
TEST_F(LogFileTest, RollsOverAtEachLocalMidnight) {
    const RolloverCase cases[] = {
        {"UTC", 2026, 5, 30},
        {"Europe/Berlin", 2026, 3, 28},
        {"Europe/Berlin", 2026, 10, 24},
        {"America/New_York", 2026, 3, 7},
        {"America/New_York", 2026, 10, 31},
    };
    int index = 0;
    for (const RolloverCase& c : cases) {
        // The zone is set per case, on top of the fixture's UTC zone.
        platform::ScopedTimeZone zone(c.zone);
        const std::string folder = "case" + std::to_string(index++);
        CLogFile log;
        // Each log opens at noon, away from the hours that a daylight-saving change can skip or
        // repeat.
        SetLocalTime(c.year, c.month, c.firstDay, 12, 0, 0);
        ASSERT_TRUE(log.Open(nullptr, "log", ("D:\\Logs\\" + folder).c_str(), 30));
        for (int day = c.firstDay; day < c.firstDay + 3; ++day) {
            // Days past the end of the month carry over into the next.
            std::tm date{};
            // Normalising noon of the day gives the real date, so 32 May becomes 1 June in the
            // expected name.
            ASSERT_TRUE(platform::LocalTime(LocalToTime(c.year, c.month, day, 12, 0, 0), &date));
            char name[32];
            std::snprintf(name, sizeof name, "%4.4d-%2.2d-%2.2d.log", date.tm_year + 1900, date.tm_mon + 1,
                          date.tm_mday);
            if (day > c.firstDay) {
                // The first write after midnight must open the new day's file; the writes at 01:30
                // and 23:59:59 stay in that same file.
                SetLocalTime(c.year, c.month, day, 0, 0, 0);
                log.Write("midnight\n");
            }
            SetLocalTime(c.year, c.month, day, 1, 30, 0);
            log.Write("early\n");
            SetLocalTime(c.year, c.month, day, 23, 59, 59);
            log.Write("late\n");
            EXPECT_EQ(log.Path(), "D:\\Logs\\" + folder + "\\" + name) << c.zone << " " << name;
            std::ifstream file(LogFolder() / folder / name);
            std::stringstream content;
            content << file.rdbuf();
            // Each file holds one open line; only days after the first also hold the midnight
            // line.
            const std::string expected = std::string(kOpenLine) + (day > c.firstDay ? "midnight\n" : "") +
                                         "early\nlate\n";
            EXPECT_EQ(content.str(), expected) << c.zone << " " << name;
        }
    }
}

TEST_F(LogFileTest, PurgeDeletesOnlyOldDatedFiles) {
    // With 3 days kept on 30 May, files dated before 28 May are deleted; the extension matches
    // regardless of case.
    const char* const purged[] = {"2026-05-27.log", "2025-12-31.log", "2026-05-01.LOG"};
    // Names with a one-digit month, a prefix, another extension, an invalid month or a trailing
    // suffix are not dated log files, so they stay.
    const char* const kept[] = {
        "2026-05-28.log",  // the oldest of the three days kept
        "2026-05-29.log", "notes.log",      "2026-5-01.log",      "x2026-05-01.log",
        "2026-05-01.txt", "2026-13-01.log", "2026-05-01.log.bak",
    };
    for (const char* name : purged)
        Touch(name);
    for (const char* name : kept)
        Touch(name);
    // A folder with a dated name is not removed.
    fs::create_directories(LogFolder() / "2020-01-01.log");

    SetLocalTime(2026, 5, 30, 12, 0, 0);
    CLogFile log;
    ASSERT_TRUE(log.Open(nullptr, "log", "D:\\Logs", 3));
    for (const char* name : purged)
        EXPECT_FALSE(fs::exists(LogFolder() / name)) << name;
    for (const char* name : kept)
        EXPECT_TRUE(fs::exists(LogFolder() / name)) << name;
    EXPECT_TRUE(fs::is_directory(LogFolder() / "2020-01-01.log"));

    // At midnight the next day opens and the purge runs again.
    SetLocalTime(2026, 5, 31, 0, 0, 1);
    // The write at 00:00:01 on the 31st opens that day's file and purges 28 May, which is now the
    // fourth day back.
    log.Write("next day\n");
    EXPECT_FALSE(fs::exists(LogFolder() / "2026-05-28.log"));
    EXPECT_TRUE(fs::exists(LogFolder() / "2026-05-29.log"));
    EXPECT_TRUE(fs::exists(LogFolder() / "2026-05-30.log"));
}

TEST_F(LogFileTest, PurgeKeepsTodayOnlyForOneDayAndNothingGoesWhenKeptForever) {
    Touch("2026-05-29.log");
    Touch("2000-01-01.log");
    SetLocalTime(2026, 5, 30, 0, 0, 0);
    CLogFile forever;
    // kKeepForever leaves even a file from 2000 in place.
    ASSERT_TRUE(forever.Open(nullptr, "log", "D:\\Logs", CLogFile::kKeepForever));
    EXPECT_TRUE(fs::exists(LogFolder() / "2000-01-01.log"));

    CLogFile oneDay;
    ASSERT_TRUE(oneDay.Open(nullptr, "log", "D:\\Logs", 0));  // 0 counts as 1
    EXPECT_FALSE(fs::exists(LogFolder() / "2026-05-29.log"));
    EXPECT_FALSE(fs::exists(LogFolder() / "2000-01-01.log"));
    // With one day kept, only today's file remains.
    EXPECT_TRUE(fs::exists(LogFolder() / "2026-05-30.log"));
}

TEST_F(LogFileTest, CloseKeepsTheNameForOpenToday) {
    SetLocalTime(2026, 5, 30, 12, 0, 0);
    CLogFile log;
    EXPECT_FALSE(log.OpenToday());  // never opened: no name yet
    ASSERT_TRUE(log.Open(nullptr, "log", "D:\\Logs", 30));
    log.Close();
    log.Write("ignored\n");
    EXPECT_FALSE(log.IsOpen());
    // OpenToday reuses the name kept from Open and appends to the same file after a second open
    // line.
    ASSERT_TRUE(log.OpenToday());
    log.Write("again\n");
    EXPECT_EQ(Read("2026-05-30.log"), std::string(kOpenLine) + kOpenLine + "again\n");
}

TEST_F(LogFileTest, StandardOutputNeverRollsOverAndStaysOpen) {
    SetLocalTime(2026, 5, 30, 12, 0, 0);
    ::testing::internal::CaptureStdout();
    {
        CLogFile log;
        // The prefix "stdout" with no folder sends the log to standard output instead of a file,
        // and Path reports "stdout".
        ASSERT_TRUE(log.Open("stdout", "log", nullptr, 1));
        EXPECT_EQ(log.Path(), "stdout");
        log.Write("one\n");
        // Three days later the write still goes to standard output; no rollover happens.
        SetLocalTime(2026, 6, 2, 12, 0, 0);
        log.Write("two\n");
        // Close stops the log from writing but leaves standard output itself open, as the later
        // fputs still reaches the capture.
        log.Close();
        log.Write("dropped\n");
    }
    std::fputs("after\n", stdout);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kOpenLine) + "one\ntwo\nafter\n");
    // No log folder was created.
    EXPECT_FALSE(fs::exists(LogFolder()));
}

}  // namespace
