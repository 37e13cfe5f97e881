// Restart and clock setting, recorded instead of done when the privileged log is set.
#include "platform/Privileged.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

extern char** environ;

namespace platform {
namespace {

// The file that records requests, or empty when requests are carried out.
std::string PrivilegedLogFile() {
    const char* path = std::getenv("TOVRA_PRIVILEGED_LOG");
    return path ? std::string(path) : std::string();
}

// Appends one whole line to the record in one write, so that lines from
// several processes never interleave.
bool Record(const std::string& file, const std::string& line) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    const std::string text = line + "\n";
    const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(descriptor) == 0 && written;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Runs the system's own restart command, without a shell, and waits for its answer.
bool RunRestartCommand() {
    char program[] = "shutdown";
    char option[] = "-r";
    char when[] = "now";
    char* arguments[] = {program, option, when, nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool IsValidLocalTime(const LocalTime& time) {
    if (time.year < 1 || time.month < 1 || time.month > 12)
        return false;
    if (time.day < 1 || time.day > DaysInMonth(time.year, time.month))
        return false;
    return time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 && time.second >= 0 &&
           time.second <= 59;
}

bool RequestReboot() {
    const std::string log = PrivilegedLogFile();
    if (!log.empty())
        return Record(log, "reboot");
    return RunRestartCommand();
}

bool SetLocalTime(const LocalTime& time) {
    if (!IsValidLocalTime(time))
        return false;
    const std::string log = PrivilegedLogFile();
    if (!log.empty()) {
        char line[64];
        std::snprintf(line, sizeof line, "settime %04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                      time.hour, time.minute, time.second);
        return Record(log, line);
    }
    std::tm calendar{};
    calendar.tm_year = time.year - 1900;
    calendar.tm_mon = time.month - 1;
    calendar.tm_mday = time.day;
    calendar.tm_hour = time.hour;
    calendar.tm_min = time.minute;
    calendar.tm_sec = time.second;
    calendar.tm_isdst = -1;
    const time_t seconds = std::mktime(&calendar);
    if (seconds == static_cast<time_t>(-1))
        return false;
    const timespec now{seconds, 0};
    return ::clock_settime(CLOCK_REALTIME, &now) == 0;
}

}  // namespace platform
