// Daily log files: naming, opening, rollover at local midnight, the daily
// size limit and the purge of old dated files.
#include "foundation/LogFile.h"

#include <cstring>
#include <filesystem>

#include "foundation/FileName.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

namespace {

// Open compares the prefix with this name and, on a match, sends the log to standard output
// instead of a file.
constexpr const char* kStandardOutput = "stdout";
constexpr const char* kOpenLine = "INFO: Open log file\n";
// The path template reserves exactly this many placeholders, and IsPurgeable uses the same width
// to split file names.
constexpr size_t kDateLength = 10;  // "YYYY-MM-DD"

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// When the local time cannot be had, every field stays zeroed rather than partly filled.
std::tm LocalNow() {
    std::tm local{};
    if (!platform::LocalTime(platform::WallTime(), &local))
        local = std::tm{};
    return local;
}

// The local calendar day `days` after `day` (by calendar, so days of 23 or
// 25 hours count as one day), at 00:00.
std::tm DayAfter(const std::tm& day, int days) {
    std::tm result{};
    result.tm_year = day.tm_year;
    result.tm_mon = day.tm_mon;
    result.tm_mday = day.tm_mday + days;
    // A tm_isdst of -1 leaves daylight saving to MakeLocalTime, which fills result in place. A
    // negative days goes back, as Purge uses it.
    result.tm_isdst = -1;
    platform::MakeLocalTime(&result);
    return result;
}

// The first instant of the next local day; WriteLocked compares WallTime against it to decide when
// to roll over.
time_t MidnightAfter(const std::tm& day) {
    std::tm next = DayAfter(day, 1);
    return platform::MakeLocalTime(&next);
}

// "YYYY-MM-DD" of a real calendar date; false for anything else.
bool ParseDate(const std::string& text, int* year, int* month, int* day) {
    // Length and dash positions are checked before anything else is read, so the fixed offsets
    // below stay in range.
    if (text.size() != kDateLength || text[4] != '-' || text[7] != '-')
        return false;
    // Only digits are allowed at the eight non-dash places, so the stoi calls below see plain
    // decimal numbers.
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    *year = std::stoi(text.substr(0, 4));
    *month = std::stoi(text.substr(5, 2));
    *day = std::stoi(text.substr(8, 2));
    return *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31;
}

}  // namespace

CLogFile::~CLogFile() { Close(); }

bool CLogFile::Open(const char* prefix, const char* extension, const char* folder, int32_t daysToKeep) {
    CCritSectLock lock(&m_lock);
    // The old file is closed and the name cleared first, so a failed Open leaves Path empty and
    // OpenToday answering false.
    CloseLocked();
    m_datePosition = 0;
    m_path[0] = '\0';
    m_toStandardOutput = false;
    if (folder && *folder && !CFileName(folder).Exists()) {
        // A failure shows when the file does not open.
        (void)CreateDirectoryPath(folder);
    }
    if (prefix && std::strcmp(prefix, kStandardOutput) == 0) {
        std::strcpy(m_path, kStandardOutput);
        m_toStandardOutput = true;
        // Zero turns rollover off. The purge in OpenTodayLocked is never reached on this branch,
        // so m_daysToKeep is not set.
        m_nextMidnight = 0;
        return OpenTodayLocked();
    }
    m_daysToKeep = daysToKeep == 0 ? 1 : daysToKeep;

    std::string path = folder ? folder : CFileName().c_str();
    if (path.empty())
        return false;
    // A folder starting with '/' gets a '/' appended and any other gets a backslash, so the prefix
    // never runs into the folder name.
    if (!IsSeparator(path.back()))
        path += path[0] == '/' ? '/' : '\\';
    m_folder = path;
    m_prefix = prefix ? prefix : "";
    if (!extension || !*extension)
        m_extension = ".log";
    else
        m_extension = extension[0] == '.' ? extension : std::string(".") + extension;

    path += m_prefix;
    const size_t datePosition = path.size();
    // Ten '0' placeholders hold the date's place until OpenTodayLocked overwrites them; folder
    // "logs/", no prefix and "log" give "logs/0000000000.log" with the date at 5.
    path += std::string(kDateLength, '0') + m_extension;
    // The test is >= because m_path also needs the NUL: 259 characters fit, 260 do not.
    if (path.size() >= kPathSize)
        return false;
    std::memcpy(m_path, path.c_str(), path.size() + 1);
    m_datePosition = datePosition;
    return OpenTodayLocked();
}

bool CLogFile::OpenToday() {
    CCritSectLock lock(&m_lock);
    return OpenTodayLocked();
}

void CLogFile::Write(const char* text) {
    CCritSectLock lock(&m_lock);
    WriteLocked(text);
}

void CLogFile::SetSizeLimit(uint32_t bytes) {
    CCritSectLock lock(&m_lock);
    m_sizeLimit = bytes;
}

void CLogFile::Close() {
    CCritSectLock lock(&m_lock);
    CloseLocked();
}

std::string CLogFile::Path() const {
    CCritSectLock lock(&m_lock);
    return m_path;
}

bool CLogFile::IsOpen() const {
    CCritSectLock lock(&m_lock);
    return m_file != nullptr;
}

bool CLogFile::OpenTodayLocked() {
    CloseLocked();
    if (m_toStandardOutput) {
        m_file = stdout;
        WriteLocked(kOpenLine);
        return true;
    }
    // Zero means Open never got past its name checks, so there is no name to put a date into.
    if (m_datePosition == 0)
        return false;
    const std::tm today = LocalNow();
    // Room for any int, though a real date takes exactly kDateLength.
    char date[40];
    // The precision pads the year to four digits and month and day to two with leading zeros; only
    // the first kDateLength characters are copied.
    std::snprintf(date, sizeof date, "%4.4d-%2.2d-%2.2d", today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
    std::memcpy(m_path + m_datePosition, date, kDateLength);
    m_path[m_datePosition + kDateLength] = '.';

    m_file = std::fopen(platform::MapWindowsPath(m_path).c_str(), "a");
    if (!m_file)
        return false;
    // The rollover time and the purge follow only a successful open.
    m_nextMidnight = MidnightAfter(today);
    if (m_daysToKeep != kKeepForever)
        Purge(today);
    // The count starts from what the file already holds, so bytes written earlier today count
    // toward the daily limit. A failing ftell (-1) counts as 0.
    std::fseek(m_file, 0, SEEK_END);
    const long length = std::ftell(m_file);
    m_size = length > 0 ? static_cast<uint32_t>(length) : 0;
    WriteLocked(kOpenLine);
    return true;
}

void CLogFile::WriteLocked(const char* text) {
    if (!m_file || !text)
        return;
    // Rollover happens inside the write. OpenTodayLocked closes the old file, which also clears
    // the limit flag, and writes the open line back through this method; the new m_nextMidnight
    // stops a second rollover there. A failed reopen drops the text.
    if (m_nextMidnight != 0 && platform::WallTime() >= m_nextMidnight && !OpenTodayLocked())
        return;
    const size_t length = std::strlen(text);
    // The sum is widened to 64 bits so it cannot wrap. The limit is hit when the text would bring
    // the file to the limit or past it: with limit 1000, size 990 and 10 bytes, writing stops. The
    // warning goes out once, and later writes return at m_limitReached until the next day's file.
    if (m_sizeLimit != 0 && static_cast<uint64_t>(m_size) + length >= m_sizeLimit) {
        if (m_limitReached)
            return;
        m_size = m_sizeLimit;
        m_limitReached = true;
        std::fprintf(m_file, "\nWARNING: File size limit of %u bytes reached! Logging stopped until next day.\n\n",
                     m_sizeLimit);
        std::fflush(m_file);
        return;
    }
    m_size += static_cast<uint32_t>(length);
    std::fputs(text, m_file);
    std::fflush(m_file);
}

void CLogFile::CloseLocked() {
    // Standard output is never closed, but m_file is still cleared.
    if (m_file && m_file != stdout)
        std::fclose(m_file);
    m_file = nullptr;
    m_size = 0;
    m_limitReached = false;
}

void CLogFile::Purge(const std::tm& today) {
    // Files of the last m_daysToKeep days, today's included, stay.
    const std::tm cutOff = DayAfter(today, 1 - m_daysToKeep);
    const std::string folder = platform::MapWindowsPath(m_folder);
    std::error_code error;
    // The error_code overloads stop a missing or unreadable folder from throwing; the loop then
    // simply sees no entries.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (!entry.is_regular_file(ignored))
            continue;
        if (IsPurgeable(entry.path().filename().string(), cutOff))
            std::filesystem::remove(entry.path(), ignored);
    }
}

// Only files named like this log's dated files (prefix, a real date, the
// extension) are ever deleted, and only those dated before the cut-off.
bool CLogFile::IsPurgeable(const std::string& fileName, const std::tm& cutOff) const {
    // The length is checked first so that the substr offsets below stay in range.
    if (fileName.size() != m_prefix.size() + kDateLength + m_extension.size())
        return false;
    if (!platform::StartsWithIgnoringCase(fileName, m_prefix) ||
        !platform::EqualIgnoringCase(fileName.substr(m_prefix.size() + kDateLength), m_extension))
        return false;
    int year = 0;
    int month = 0;
    int day = 0;
    if (!ParseDate(fileName.substr(m_prefix.size(), kDateLength), &year, &month, &day))
        return false;
    // Year, month and day are packed as YYYYMMDD, so integer order is calendar order.
    const int fileDate = year * 10000 + month * 100 + day;
    const int cutOffDate = (cutOff.tm_year + 1900) * 10000 + (cutOff.tm_mon + 1) * 100 + cutOff.tm_mday;
    return fileDate < cutOffDate;
}
