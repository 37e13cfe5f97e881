// Template pages: text sent as it is, with blocks of script between "[[" and
// "]]" run where they stand.
//
// - Brackets inside a block are counted, so "[[print [expr 1]]]" is one block.
// - A block may be written inside an HTML comment: "<!--" directly before the
//   "[[" and "-->" directly after the "]]" are not sent.
// - A block "#include \"NAME\"" is replaced by the page NAME, translated the
//   same way (at most 16 levels deep and 256 includes in all, so that pages
//   that include each other cannot grow without end).
// - Any other block is run by the script engine; what it prints appears at its
//   place. A block that fails leaves "ERROR!" and an HTML comment with the
//   block and the error; one that ends abnormally (also within an included
//   page) ends the page.
// - A "[[" without its "]]" is sent as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace webconfig {

class PageOutput;
class WebLog;

enum class ScriptOutcome { kOk, kFailed, kAborted };

// Runs the blocks of one page.
class ScriptEngine {
public:
    virtual ~ScriptEngine() = default;
    // Runs one block; on kFailed, *result is the error text.
    virtual ScriptOutcome Evaluate(std::string_view script, std::string* result) = 0;
};

// Gives the text of the pages that blocks include.
class TemplateFiles {
public:
    virtual ~TemplateFiles() = default;
    // The text of the page `name`, or nothing (with *error a Windows error
    // code) when it cannot be read or is empty.
    virtual std::optional<std::string> Load(std::string_view name, int* error) = 0;
};

enum class TranslateResult { kDone, kEnded };

class TemplateTranslator {
public:
    static constexpr int kMaxIncludeDepth = 16;
    static constexpr int kMaxIncludes = 256;

    // `source` is the address (host order) of the client the page goes to: the page's error lines
    // are said once per client and then counted, as a client may ask for a failing page again and again.
    TemplateTranslator(TemplateFiles& files, ScriptEngine& engine, PageOutput& output, WebLog& log,
                       std::uint32_t source = 0)
        : m_files(files), m_engine(engine), m_output(output), m_log(log), m_source(source) {}

    // Translates the text of the page `name` (the name is for traces).
    TranslateResult Translate(std::string_view name, std::string_view text) {
        m_includes = 0;
        return Translate(name, text, 0);
    }

private:
    TranslateResult Translate(std::string_view name, std::string_view text, int depth);
    TranslateResult RunBlock(std::string_view name, std::string_view block, int depth);
    TranslateResult Include(std::string_view block, std::string_view includeName, int depth);

    TemplateFiles& m_files;
    ScriptEngine& m_engine;
    PageOutput& m_output;
    WebLog& m_log;
    const std::uint32_t m_source;
    int m_includes = 0;  // includes translated for the current page
};

// The position just after the "]]" that closes a block starting at `start`
// (after its "[["), or npos when it is not closed.
size_t FindBlockEnd(std::string_view text, size_t start);

}  // namespace webconfig
