// Command lines and starting programs.
#include "installer/system/ProgramStart.h"

#include "installer/system/ScriptPaths.h"
#include "platform/Paths.h"
#include "platform/Programs.h"
#include "platform/ShellOpen.h"

#include <cctype>
#include <cstdlib>

namespace ryq {

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Only a backslash directly before a quote escapes; every other backslash is kept, so
        // Windows paths pass through as written.
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            current += '"';
            inArgument = true;
            ++i;
        } else if (c == '"') {
            // A quote toggles grouping and starts an argument, so `a"b c"d` gives one argument "ab
            // cd" and `""` gives one empty argument.
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (inArgument)
                arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // A quote left open at the end keeps the rest, spaces included, in the last argument.
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

std::optional<std::string> ProgramFile(std::string_view scriptFile) {
    if (scriptFile.empty())
        return std::nullopt;
    // A name without a backslash, slash or colon is returned unchanged for a search-path lookup;
    // anything else goes through the script-path mapping, which may refuse it.
    if (scriptFile.find_first_of("\\/:") == std::string_view::npos)
        return std::string(scriptFile);
    return NativePath(scriptFile);
}

std::string Opener() {
    const char* opener = std::getenv("TOVRA_OPENER");
    // An empty TOVRA_OPENER counts as unset.
    return opener != nullptr && *opener != '\0' ? opener : platform::kDefaultOpenProgram;
}

std::optional<std::vector<std::string>> ShellCommand(std::string_view file, std::string_view params,
                                                     std::string_view verb) {
    // An empty verb counts as "open", and the comparison ignores case, so "Open" is accepted too.
    if (!verb.empty() && !platform::EqualIgnoringCase(verb, "open"))
        return std::nullopt;
    const std::optional<std::string> program = ProgramFile(file);
    // A result without '/' is taken as a bare name: it skips the existence check and is started
    // directly with params.
    const bool isBareName = program && program->find('/') == std::string::npos;
    if (!program || (!isBareName && platform::QueryFile(*program).kind == platform::FileKind::kMissing))
        return std::nullopt;
    const bool isProgram = isBareName || (platform::QueryFile(*program).kind == platform::FileKind::kRegular &&
                                          platform::IsRunnableFile(*program));
    std::vector<std::string> command;
    if (isProgram) {
        command.push_back(*program);
        for (std::string& argument : SplitCommandLine(params))
            command.push_back(std::move(argument));
    } else {
        // A file that is not runnable, such as a document or a directory, goes to the opener, and
        // params are dropped.
        command = {Opener(), *program};
    }
    return command;
}

}  // namespace ryq
