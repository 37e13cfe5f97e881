// The process table of the scripts, pattern matching, and ending processes.
#include "installer/system/ProcessTable.h"

#include <cctype>

namespace ryq {
namespace {

// Lower-cases one byte through std::tolower; the cast to unsigned char keeps bytes above 127 from
// reaching it as negative values.
char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Whether c is in the set that begins just after '[' at pattern[position];
// position is moved past the closing ']'. False when the set is not closed.
bool MatchSet(std::string_view pattern, std::size_t& position, char c, bool& inSet) {
    inSet = false;
    const char folded = Fold(c);
    std::size_t i = position;
    bool first = true;
    // The first character after '[' counts as a member even when it is ']', so "[]a]" holds ']'
    // and 'a'.
    for (; i < pattern.size() && (first || pattern[i] != ']'); ++i, first = false) {
        // A range needs a character after '-' that is not ']', so "[a-]" holds 'a' and '-' as
        // plain members; for "[a-f]" and 'D', the folded 'd' lies between 'a' and 'f'.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            if (Fold(pattern[i]) <= folded && folded <= Fold(pattern[i + 2]))
                inSet = true;
            i += 2;
        } else if (Fold(pattern[i]) == folded) {
            inSet = true;
        }
    }
    // Running off the end means the set never closed; position is left as it was so the caller can
    // treat the '[' as an ordinary character.
    if (i >= pattern.size())
        return false;
    position = i + 1;
    return true;
}

}  // namespace

std::vector<ProcessRow> ReadProcessTable() {
    std::vector<ProcessRow> rows;
    for (platform::ProcessEntry& process : platform::ListProcesses())
        rows.push_back({process.id, std::move(process.programName) + ".exe"});
    return rows;
}

bool MatchesPattern(std::string_view pattern, std::string_view text) {
    // Backtracking to the last '*' only, so that no pattern takes more than
    // the product of the two lengths.
    std::size_t p = 0;
    std::size_t t = 0;
    // starPattern is the index of the last '*' seen (npos while there is none), and starText is
    // where that star's run currently ends in text.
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
        // On a mismatch the last star takes one more character: with "a*c" against "abbc" the star
        // takes "", then "b", then "bb", after which 'c' matches.
        p = starPattern + 1;
        t = ++starText;
    }
    // The text is used up, so only trailing stars may remain; each matches an empty run, so "abc*"
    // matches "abc".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool RowMatches(std::string_view pattern, const ProcessRow& row) {
    const std::string_view image = row.imageName;
    const std::size_t dot = image.rfind('.');
    // The stem is cut at the last dot, so "my.tool.exe" is tried as "my.tool" and then in full; a
    // name without a dot is tried twice as it stands.
    const std::string_view stem = dot == std::string_view::npos ? image : image.substr(0, dot);
    return MatchesPattern(pattern, stem) || MatchesPattern(pattern, image);
}

bool EndMatchingProcesses(std::string_view pattern, EndHow how) {
    const platform::ProcessId self = platform::CurrentProcessId();
    const platform::ProcessId parent = platform::ParentProcessId();
    bool ended = false;
    for (const ProcessRow& row : ReadProcessTable()) {
        // Ids of 1 or less are skipped too; the result is true once any EndProcess succeeds, even
        // if others fail.
        if (row.id == self || row.id == parent || row.id <= 1 || !RowMatches(pattern, row))
            continue;
        if (platform::EndProcess(row.id, how))
            ended = true;
    }
    return ended;
}

}  // namespace ryq
