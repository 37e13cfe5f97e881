// The system's privileged actions, in one place: restarting the computer and
// setting its clock. When $TOVRA_PRIVILEGED_LOG names a file, each request is
// only recorded there, one line per request, and reported as done; tests and
// trial runs set it so that nothing privileged ever happens.
//
// Record lines (appended, each ended by a line feed):
//   "reboot"
//   "settime YYYY-MM-DD HH:MM:SS"   (the local time asked for)
//
// Threading: every function may be called from any thread.
#pragma once

namespace platform {

// A local calendar time as a program asks to set it.
struct LocalTime {
    int year = 0;    // 1 and up
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to the month's last day
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    int second = 0;  // 0 to 59
};

// Whether the date exists in the calendar and the time of day is in range
// (so 30 February is refused, which the system clock would accept).
[[nodiscard]] bool IsValidLocalTime(const LocalTime& time);

// Asks the system to restart. True when the request was recorded or the
// system accepted it; the caller goes on running until the system ends it.
[[nodiscard]] bool RequestReboot();

// Sets the system clock to a local time. False for an invalid time, or when
// the system refuses (no privilege) or the record cannot be written.
[[nodiscard]] bool SetLocalTime(const LocalTime& time);

}  // namespace platform
