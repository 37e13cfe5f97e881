// Fuzz target for the template translator, with a script engine that runs nothing: any page
// (and any page it includes, itself too) is translated to its end, every block handed over lies
// within the pages, and a page without blocks comes out unchanged.
#include "fuzz/FuzzFail.h"
#include "webconfig/PageOutput.h"
#include "webconfig/TemplateTranslator.h"
#include "webconfig/WebLog.h"

#include <string>
#include <string_view>

namespace {

// Takes the blocks without running them; a block starting with 'E' fails, one starting with 'X'
// ends the page.
class InertEngine final : public webconfig::ScriptEngine {
public:
    explicit InertEngine(std::string_view page) : m_page(page) {}
    webconfig::ScriptOutcome Evaluate(std::string_view script, std::string* result) override {
        if (m_page.find(script) == std::string_view::npos)
            FuzzFail("a block is not part of the page");
        if (script.starts_with('E')) {
            *result = "failed";
            return webconfig::ScriptOutcome::kFailed;
        }
        return script.starts_with('X') ? webconfig::ScriptOutcome::kAborted : webconfig::ScriptOutcome::kOk;
    }

private:
    std::string_view m_page;
};

// Every include names the page itself, so includes nest to the depth limit.
class SelfFiles final : public webconfig::TemplateFiles {
public:
    explicit SelfFiles(std::string_view page) : m_page(page) {}
    std::optional<std::string> Load(std::string_view name, int* error) override {
        if (name == "missing" || m_page.empty()) {
            *error = 2;
            return std::nullopt;
        }
        return std::string(m_page);
    }

private:
    std::string_view m_page;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4096));
    webconfig::WebLog log;
    log.SetConsole(nullptr);
    webconfig::StringPageOutput output;
    InertEngine engine(page);
    SelfFiles files(page);
    webconfig::TemplateTranslator translator(files, engine, output, log);
    (void)translator.Translate("page.html", page);
    if (page.find("[[") == std::string_view::npos && output.Text() != page)
        FuzzFail("a page without blocks was changed");
    return 0;
}
