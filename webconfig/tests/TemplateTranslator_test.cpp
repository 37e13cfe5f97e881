// Template pages as data: text, blocks, nested brackets, comment-wrapped blocks, includes and failures.
#include "webconfig/TemplateTranslator.h"

#include "webconfig/PageOutput.h"
#include "webconfig/TclCommands.h"
#include "webconfig/TclInterpreter.h"
#include "webconfig/WebLog.h"

#include <gtest/gtest.h>

#include <map>

namespace webconfig {
namespace {

class MapFiles final : public TemplateFiles {
public:
    explicit MapFiles(std::map<std::string, std::string, std::less<>> files) : m_files(std::move(files)) {}
    std::optional<std::string> Load(std::string_view name, int* error) override {
        const auto found = m_files.find(name);
        if (found == m_files.end() || found->second.empty()) {
            *error = 2;
            return std::nullopt;
        }
        return found->second;
    }

private:
    std::map<std::string, std::string, std::less<>> m_files;
};

struct Translated {
    std::string page;
    TranslateResult result;
};

// Each call builds a fresh interpreter, page and log, so variables and procedures from one case
// never reach the next.
Translated Translate(const std::string& text) {
    // self.htcl includes itself without end and twice.htcl includes itself twice, doubling at each
    // level; the limit tests depend on both.
    MapFiles files({{"part.htcl", "<b>[[print [expr {6 * 7}]]]</b>"},
                    {"empty.htcl", ""},
                    {"nested.htcl", "(<!--[[#include \"part.htcl\"]]-->)"},
                    {"self.htcl", "x[[#include \"self.htcl\"]]"},
                    {"twice.htcl", "[[#include \"twice.htcl\"]][[#include \"twice.htcl\"]]"},
                    {"procs.htcl", "[[proc twice {v} { return [expr {2 * $v}] }]]"}});
    WebLog log;
    log.SetConsole(nullptr);
    StringPageOutput page;
    TclInterpreter interp;
    CommandContext commands{&page, &log, false, {}};
    RegisterCommands(interp.Get(), &commands);
    TemplateTranslator translator(files, interp, page, log);
    const TranslateResult result = translator.Translate("page.html", text);
    return {page.Text(), result};
}

TEST(TemplateTranslator, TranslatesPages) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // A failing statement or missing include is reported in the page inside a comment, and
    // translation still ends with kDone and goes on with the text after it.
    const Case cases[] = {
        {"plain text", "<p>hello [world]</p>", "<p>hello [world]</p>"},
        {"a block prints in place", "a[[print b]]c", "abc"},
        {"several blocks share variables", "[[set x 5]]<[[print $x]]>", "<5>"},
        {"nested brackets", "[[print [string toupper [string range abcdef 1 2]]]]!", "BC!"},
        {"brackets in braces count too", "[[print [lindex {a b} 1]]]", "b"},
        {"block inside a comment", "1<!--[[print 2]]-->3", "123"},
        {"comment without a block stays", "<!-- note -->[[print x]]", "<!-- note -->x"},
        {"comment close only right after the block", "[[print a]] -->", "a -->"},
        {"unclosed block is text", "a[[print b", "a[[print b"},
        {"include", "[[#include \"part.htcl\"]]", "<b>42</b>"},
        {"include of an include", "[[#include \"nested.htcl\"]]", "(<b>42</b>)"},
        {"procedures from an include", "[[#include \"procs.htcl\"]][[print [twice 21]]]", "42"},
        {"print writes its words unseparated", "[[print a b \"c d\"]]", "abc d"},
        {"a failing statement", "a[[error boom]]b",
         "aERROR!\r\n<!--[\r\n  Statement failed:\r\n  [error boom]\r\n  [boom]\r\n-->\r\nb"},
        {"a missing include", "a[[#include \"missing.htcl\"]]b",
         "a\r\n<!--[\r\n  Unable to process include!\r\n  [#include \"missing.htcl\"]\r\n-->\r\nb"},
        {"an empty include", "[[#include \"empty.htcl\"]]",
         "\r\n<!--[\r\n  Unable to process include!\r\n  [#include \"empty.htcl\"]\r\n-->\r\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const Translated translated = Translate(test.text);
        EXPECT_EQ(test.expected, translated.page);
        EXPECT_EQ(TranslateResult::kDone, translated.result);
    }
}

TEST(TemplateTranslator, AnAbnormalEndEndsThePage) {
    const Translated translated = Translate("a[[exit 1]]b[[print c]]");
    // exit ends the translation: nothing after it, not even b, reaches the page, and the result is
    // kEnded.
    EXPECT_EQ("aERROR!\r\n<!--[\r\n  Unable to evaluate statement:\r\n  [exit 1]\r\n-->\r\n", translated.page);
    EXPECT_EQ(TranslateResult::kEnded, translated.result);
}

TEST(TemplateTranslator, AnIncludeOfItselfStopsAtTheDepthLimit) {
    const Translated translated = Translate("[[#include \"self.htcl\"]]");
    // One x is printed per nesting level before the include at kMaxIncludeDepth is refused.
    EXPECT_EQ(std::string(TemplateTranslator::kMaxIncludeDepth, 'x') +
                  "\r\n<!--[\r\n  Unable to process include!\r\n  [#include \"self.htcl\"]\r\n-->\r\n",
              translated.page);
}

TEST(TemplateTranslator, IncludesThatMultiplyStopAtTheLimitInAll) {
    const Translated translated = Translate("[[#include \"twice.htcl\"]]");
    size_t refused = 0;
    for (size_t at = 0; (at = translated.page.find("Unable to process include!", at)) != std::string::npos; ++at)
        ++refused;
    // Without the limit there would be 2^16 refusals at the depth limit.
    EXPECT_LE(refused, static_cast<size_t>(TemplateTranslator::kMaxIncludes) + 1);
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace webconfig
