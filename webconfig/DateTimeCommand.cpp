// The `setdatetime` page command: setting the computer's clock.
// Privileged.h comes first: its LocalTime type shares its name with a function
// of Clock.h, and is named below as "struct platform::LocalTime".
#include "platform/Privileged.h"

#include "platform/Clock.h"
#include "webconfig/TclCommandParts.h"
#include "webconfig/TclCommands.h"
#include "webconfig/WebLog.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace webconfig {
namespace {

// The hour, minute and second of one time argument; second stays 0 when the argument has no
// seconds part.
struct ParsedTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Month, day and year exactly as written, with no century added: "3/4/24" gives year 24.
struct ParsedDate {
    int month = 0;
    int day = 0;
    int year = 0;
};

// Reads between `minDigits` and `maxDigits` decimal digits at the front of text.
std::optional<int> TakeNumber(std::string_view& text, size_t minDigits, size_t maxDigits) {
    size_t digits = 0;
    int value = 0;
    // The loop stops at maxDigits, and a digit right after that makes the next check refuse the
    // number rather than split it: with at most 2 digits, "123:" reads 12, finds '3' and fails.
    while (digits < text.size() && digits < maxDigits && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits < minDigits || (digits < text.size() && text[digits] >= '0' && text[digits] <= '9'))
        return std::nullopt;
    // Text is consumed only on success; on failure the caller's view is left as it was.
    text.remove_prefix(digits);
    return value;
}

bool TakeCharacter(std::string_view& text, char c) {
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

// "H:MM" or "H:MM:S", hour of one or two digits, minutes of two, seconds of
// one or two, each in range.
std::optional<ParsedTime> ParseTime(std::string_view text) {
    ParsedTime time;
    const std::optional<int> hour = TakeNumber(text, 1, 2);
    if (!hour || !TakeCharacter(text, ':'))
        return std::nullopt;
    const std::optional<int> minute = TakeNumber(text, 2, 2);
    if (!minute)
        return std::nullopt;
    time.hour = *hour;
    time.minute = *minute;
    if (TakeCharacter(text, ':')) {
        const std::optional<int> second = TakeNumber(text, 1, 2);
        if (!second)
            return std::nullopt;
        time.second = *second;
    }
    // Ranges are checked only once every part is read: "24:00" and "9:60" are refused here, while
    // "9:5" was refused earlier because minutes need two digits.
    if (!text.empty() || time.hour > 23 || time.minute > 59 || time.second > 59)
        return std::nullopt;
    return time;
}

// "M/D/Y" in decimal digits: month 1 to 12, day 1 to 31, year 1 or more.
std::optional<ParsedDate> ParseDate(std::string_view text) {
    constexpr size_t kMaxDigits = 9;  // keeps every number within an int
    ParsedDate date;
    const std::optional<int> month = TakeNumber(text, 1, kMaxDigits);
    if (!month || !TakeCharacter(text, '/'))
        return std::nullopt;
    const std::optional<int> day = TakeNumber(text, 1, kMaxDigits);
    if (!day || !TakeCharacter(text, '/'))
        return std::nullopt;
    const std::optional<int> year = TakeNumber(text, 1, kMaxDigits);
    if (!year || !text.empty())
        return std::nullopt;
    date = {*month, *day, *year};
    // The day is checked only against 31, not against the length of its month.
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || date.year < 1)
        return std::nullopt;
    return date;
}

// The local time now, as the clock setting starts from it.
struct platform::LocalTime Now() {
    std::tm local{};
    struct platform::LocalTime now;
    // When the clock cannot be read, the returned value stays as default-constructed, and the
    // callers then overwrite only some of its fields.
    if (!platform::LocalTime(platform::WallTime(), &local))
        return now;
    // std::tm counts years from 1900 and months from 0, so these fields become the calendar year
    // and a month from 1 to 12.
    now.year = local.tm_year + 1900;
    now.month = local.tm_mon + 1;
    now.day = local.tm_mday;
    now.hour = local.tm_hour;
    now.minute = local.tm_min;
    now.second = local.tm_sec;
    return now;
}

void SetTwoDigits(Tcl_Interp* interp, const char* name, int value) {
    char text[16];
    // "%2.2d" pads to at least two digits: 5 becomes "05", while a year of 2024 stays "2024".
    std::snprintf(text, sizeof text, "%2.2d", value);
    Tcl_SetVar(interp, name, text, 0);
}

void SetTime(CommandContext& context, Tcl_Interp* interp, const ParsedTime& time) {
    context.log->Printf("SetTime(%2.2d:%2.2d:%2.2d)", time.hour, time.minute, time.second);
    // Starting from the current local time changes only the time of day and keeps today's date.
    struct platform::LocalTime wanted = Now();
    wanted.hour = time.hour;
    wanted.minute = time.minute;
    wanted.second = time.second;
    if (!platform::SetLocalTime(wanted)) {
        context.log->Printf("SetTime failed!");
        return;
    }
    // The page variables change only after the clock was set, so on failure they keep their old
    // values.
    SetTwoDigits(interp, "nHour", time.hour);
    SetTwoDigits(interp, "nMin", time.minute);
    SetTwoDigits(interp, "nSec", time.second);
}

void SetDate(CommandContext& context, Tcl_Interp* interp, const ParsedDate& date) {
    context.log->Printf("SetDate(%2.2d/%2.2d/%d)", date.month, date.day, date.year);
    // Starting from the current local time keeps the time of day and changes only the date.
    struct platform::LocalTime wanted = Now();
    wanted.year = date.year;
    wanted.month = date.month;
    wanted.day = date.day;
    if (!platform::SetLocalTime(wanted)) {
        context.log->Printf("SetTime failed!");
        return;
    }
    SetTwoDigits(interp, "nYear", date.year);
    SetTwoDigits(interp, "nMonth", date.month);
    SetTwoDigits(interp, "nDay", date.day);
}

}  // namespace

int SetDateTimeCommand(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto& context = *static_cast<CommandContext*>(data);
    // Arguments are applied one at a time in their order, each as its own clock setting that
    // starts from a fresh Now(), so "3/4/2024" followed by "9:05" sets both.
    for (int i = 1; i < objc; ++i) {
        const std::string_view text = Tcl_GetString(objv[i]);
        // An argument holding ':' is taken as a time and any other as a date; one that fails to
        // parse is skipped, with nothing logged.
        if (text.find(':') != std::string_view::npos) {
            if (const std::optional<ParsedTime> time = ParseTime(text))
                SetTime(context, interp, *time);
        } else if (const std::optional<ParsedDate> date = ParseDate(text)) {
            SetDate(context, interp, *date);
        }
    }
    // The result is 1 whatever was applied or refused.
    Tcl_SetObjResult(interp, Tcl_NewIntObj(1));
    return TCL_OK;
}

}  // namespace webconfig
