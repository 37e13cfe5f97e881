// Processes from /proc, pattern matching, and ending processes by signal.
#include "installer/system/ProcessTable.h"

#include <cctype>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace ryq {
namespace {

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The program's file name of a process: the target of its exe link, else its
// command name (which the kernel cuts to 15 characters).
std::string ProgramName(const std::string& folder) {
    char target[4096];
    const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string path(target, static_cast<std::size_t>(length));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        return path.substr(path.rfind('/') + 1);
    }
    std::ifstream comm(folder + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether c is in the set that begins just after '[' at pattern[position];
// position is moved past the closing ']'. False when the set is not closed.
bool MatchSet(std::string_view pattern, std::size_t& position, char c, bool& inSet) {
    inSet = false;
    const char folded = Fold(c);
    std::size_t i = position;
    bool first = true;
    for (; i < pattern.size() && (first || pattern[i] != ']'); ++i, first = false) {
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            if (Fold(pattern[i]) <= folded && folded <= Fold(pattern[i + 2]))
                inSet = true;
            i += 2;
        } else if (Fold(pattern[i]) == folded) {
            inSet = true;
        }
    }
    if (i >= pattern.size())
        return false;
    position = i + 1;
    return true;
}

}  // namespace

std::vector<ProcessRow> ReadProcessTable() {
    std::vector<ProcessRow> rows;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return rows;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        ProcessRow row;
        row.id = static_cast<pid_t>(std::stol(name));
        const std::string program = ProgramName("/proc/" + name);
        if (program.empty())
            continue;
        row.imageName = program + ".exe";
        rows.push_back(std::move(row));
    }
    ::closedir(proc);
    return rows;
}

bool MatchesPattern(std::string_view pattern, std::string_view text) {
    // Backtracking to the last '*' only, so that no pattern takes more than
    // the product of the two lengths.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starPattern = std::string_view::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        bool advanced = false;
        if (p < pattern.size()) {
            if (pattern[p] == '*') {
                starPattern = p++;
                starText = t;
                continue;
            }
            if (pattern[p] == '?') {
                ++p;
                ++t;
                advanced = true;
            } else if (pattern[p] == '[') {
                std::size_t next = p + 1;
                bool inSet = false;
                if (MatchSet(pattern, next, text[t], inSet)) {
                    if (inSet) {
                        p = next;
                        ++t;
                        advanced = true;
                    }
                } else if (text[t] == '[') {
                    ++p;
                    ++t;
                    advanced = true;
                }
            } else if (Fold(pattern[p]) == Fold(text[t])) {
                ++p;
                ++t;
                advanced = true;
            }
        }
        if (advanced)
            continue;
        if (starPattern == std::string_view::npos)
            return false;
        p = starPattern + 1;
        t = ++starText;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool RowMatches(std::string_view pattern, const ProcessRow& row) {
    const std::string_view image = row.imageName;
    const std::size_t dot = image.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? image : image.substr(0, dot);
    return MatchesPattern(pattern, stem) || MatchesPattern(pattern, image);
}

bool EndMatchingProcesses(std::string_view pattern, EndHow how) {
    const pid_t self = ::getpid();
    const pid_t parent = ::getppid();
    bool ended = false;
    for (const ProcessRow& row : ReadProcessTable()) {
        if (row.id == self || row.id == parent || row.id <= 1 || !RowMatches(pattern, row))
            continue;
        if (::kill(row.id, how == EndHow::kClose ? SIGTERM : SIGKILL) == 0)
            ended = true;
    }
    return ended;
}

}  // namespace ryq
