// Tests of the server-side include expansion: known and unknown names, the
// 255-byte window with its syntax-error rule, and pages read in small pieces.
#include "updateserver/http/IncludeExpander.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace updateserver {
namespace {

// The page expanded, read piece bytes at a time.
std::string Expand(const std::string& page, size_t piece = 1000) {
    size_t position = 0;
    const PageSource source = [&](char* buffer, size_t length) {
        const size_t count = std::min({length, piece, page.size() - position});
        std::memcpy(buffer, page.data() + position, count);
        position += count;
        return count;
    };
    return ExpandIncludes(source, ServerInclude);
}

TEST(IncludeExpanderTest, ReplacesKnownNamesAndMarksTheOthers) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"v[HTTPSrvVersion]!", "v1.0.1!"},
        {"[httpsrvversion][HTTPSRVVERSION]", "1.0.11.0.1"},
        {"note[1] and [x y]", "note[?1?] and [?x y?]"},
        {"[]", "[??]"},
        {"a ] b", "a ] b"},
        {"[[HTTPSrvVersion]", "[?[HTTPSrvVersion?]"},
    };
    for (const auto& [page, expected] : cases) {
        EXPECT_EQ(Expand(page), expected) << page;
        EXPECT_EQ(Expand(page, 1), expected) << page << " read a byte at a time";
    }
}

TEST(IncludeExpanderTest, ABracketWithoutItsEndWithinTheWindowIsASyntaxError) {
    const std::string unclosed = "[" + std::string(300, 'x');
    EXPECT_EQ(Expand("ab" + unclosed), "ab[syntax_error][" + std::string(254, 'x') + std::string(46, 'x'));
    EXPECT_EQ(Expand("end [open"), "end [syntax_error][open");
    // An include that starts late in one read still finds its end in the window.
    const std::string page = std::string(250, '.') + "[HTTPSrvVersion]" + std::string(10, '.');
    EXPECT_EQ(Expand(page, 255), std::string(250, '.') + "1.0.1" + std::string(10, '.'));
}

}  // namespace
}  // namespace updateserver
