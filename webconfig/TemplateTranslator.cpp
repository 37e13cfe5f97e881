// Translating template pages.
#include "webconfig/TemplateTranslator.h"

#include "foundation/OutsideInputLine.h"
#include "webconfig/PageOutput.h"
#include "webconfig/WebLog.h"

namespace webconfig {
namespace {

constexpr std::string_view kOpen = "[[";
constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";
constexpr std::string_view kInclude = "#include \"";

}  // namespace

// Counts nested brackets; only a "]" at depth zero that is followed by another "]" closes the
// block. For "[[print [expr 1]]]" with start 2, the "[" at 8 gives depth 1, the "]" at 15 brings
// it back to 0, and the "]" at 16 followed by "]" at 17 returns 18. A stray "[" inside keeps the
// depth above zero, so the block stays unclosed.
size_t FindBlockEnd(std::string_view text, size_t start) {
    int depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0) {
                --depth;
            } else if (i + 1 < text.size() && text[i + 1] == ']') {
                return i + 2;
            }
        }
    }
    return std::string_view::npos;
}

TranslateResult TemplateTranslator::Translate(std::string_view name, std::string_view text, int depth) {
    size_t position = 0;
    while (position < text.size()) {
        const size_t open = text.find(kOpen, position);
        // When there is no "[[" or it is unclosed, the rest is written as text, the "[[" included.
        const size_t end = open == std::string_view::npos ? std::string_view::npos : FindBlockEnd(text, open + 2);
        if (end == std::string_view::npos) {
            m_output.Write(text.substr(position));
            break;
        }
        size_t textEnd = open;
        // The "<!--" is dropped only when it lies wholly within the text since the previous block,
        // so a comment opener inside an earlier block is never touched.
        if (open - position >= kCommentOpen.size() &&
            text.substr(open - kCommentOpen.size(), kCommentOpen.size()) == kCommentOpen)
            textEnd -= kCommentOpen.size();
        m_output.Write(text.substr(position, textEnd - position));
        // Strips the "[[" and the "]]": in the example above, substr(2, 18 - 2 - 4) gives "print
        // [expr 1]".
        const std::string_view block = text.substr(open + 2, end - 2 - (open + 2));
        position = end;
        // Dropped whenever it directly follows "]]", whether or not a "<!--" came before.
        if (text.substr(position, kCommentClose.size()) == kCommentClose)
            position += kCommentClose.size();
        // A kEnded from a block, including one deep inside nested includes, returns through every
        // Translate level, and nothing more of any page is written.
        if (RunBlock(name, block, depth) == TranslateResult::kEnded)
            return TranslateResult::kEnded;
    }
    return TranslateResult::kDone;
}

TranslateResult TemplateTranslator::RunBlock(std::string_view name, std::string_view block, int depth) {
    // Recognized only when the block begins exactly with the directive, with no leading space. The
    // name runs to the next quote, or to the end of the block when there is none.
    if (block.starts_with(kInclude)) {
        const std::string_view rest = block.substr(kInclude.size());
        return Include(block, rest.substr(0, rest.find('"')), depth);
    }
    std::string result;
    switch (m_engine.Evaluate(block, &result)) {
    case ScriptOutcome::kOk:
        return TranslateResult::kDone;
    // A failed block does not stop the page; later blocks run in the same interpreter with
    // whatever state it left.
    case ScriptOutcome::kFailed:
        m_output.Write("ERROR!");
        m_output.Write("\r\n<!--[\r\n  Statement failed:\r\n  [");
        m_output.Write(block);
        m_output.Write("]\r\n  [");
        m_output.Write(result);
        m_output.Write("]\r\n-->\r\n");
        return TranslateResult::kDone;
    case ScriptOutcome::kAborted:
        LOG_FROM_SOURCE(m_log, m_source, "ERROR: Script error in '%.*s'!", static_cast<int>(name.size()), name.data());
        m_output.Write("ERROR!");
        m_output.Write("\r\n<!--[\r\n  Unable to evaluate statement:\r\n  [");
        m_output.Write(block);
        m_output.Write("]\r\n-->\r\n");
        return TranslateResult::kEnded;
    }
    return TranslateResult::kEnded;
}

TranslateResult TemplateTranslator::Include(std::string_view block, std::string_view includeName, int depth) {
    int error = 0;
    std::optional<std::string> text;
    // Depth limits the nesting, and m_includes counts every include attempt of the page, failed
    // loads included; the public Translate resets it.
    if (depth < kMaxIncludeDepth && m_includes < kMaxIncludes) {
        ++m_includes;
        text = m_files.Load(includeName, &error);
    } else {
        error = 1921;  // the name of the file cannot be resolved: too many levels
    }
    // The included text is translated at the block's place into the same output, under its own
    // name and one level deeper.
    if (text)
        return Translate(includeName, *text, depth + 1);
    // A failed include leaves a comment with the block, and the page goes on.
    LOG_FROM_SOURCE(m_log, m_source, "ERROR: Unable to translate template '%.*s'! (%d)",
                    static_cast<int>(includeName.size()), includeName.data(), error);
    m_output.Write("\r\n<!--[\r\n  Unable to process include!\r\n  [");
    m_output.Write(block);
    m_output.Write("]\r\n-->\r\n");
    return TranslateResult::kDone;
}

}  // namespace webconfig
