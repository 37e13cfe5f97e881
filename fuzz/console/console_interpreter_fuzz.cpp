// Fuzz target for the command interpreter: random command lines, as a
// console caller or a command file sends them, run through the hub's
// command list (aliases made by one input are removed before the next). A
// line may end the session only when it asks for it.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "TelnetServer/RepeatTable.h"
#include "fuzz/FuzzFail.h"
#include "platform/Clock.h"
#include "shell/CommandInterpreter.h"

namespace {

// Output that counts what it receives; a fuzz run needs no text.
class CountingOutput final : public CCommandOutput {
public:
    void Write(uint32_t, const char* line) override { bytes += std::char_traits<char>::length(line); }
    bool Puts(const char* text) override {
        bytes += std::char_traits<char>::length(text);
        return true;
    }
    bool Printf(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        va_list arguments;
        va_start(arguments, format);
        const int length = std::vsnprintf(nullptr, 0, format, arguments);
        va_end(arguments);
        bytes += length > 0 ? static_cast<size_t>(length) : 0;
        return true;
    }
    size_t bytes = 0;
};

class FuzzContext final : public ICommandContext {
public:
    explicit FuzzContext(CCommandOutput& output) : m_output(output) {}
    bool AddRepeat(uint32_t seconds, const char* text) override { return m_table.Add(seconds, text, 0); }
    bool AddDailyRepeat(uint32_t hour, uint32_t minute, uint32_t second, const char* text) override {
        return m_table.AddDaily(hour, minute, second, text, 0);
    }
    void ListRepeats(RepeatListCallback callback, void* user) override { m_table.List(m_output, callback, user); }
    bool RemoveRepeat(uint32_t id) override { return m_table.Remove(id); }

private:
    CCommandOutput& m_output;
    CRepeatTable m_table;
};

bool MentionsBye(const std::string& text) {
    std::string lower;
    for (char c : text)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("bye") != std::string::npos;
}

void RemoveAliases() {
    for (const SCommandCopy& command : HubCommandList().List()) {
        if (command.handler == nullptr)
            (void)HubCommandList().RemoveAlias(command.name.c_str(), nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    CountingOutput output;
    FuzzContext context(output);
    // Each line as the command file cuts it: at most 255 characters, up to its line feed.
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(start, std::min<size_t>(end - start, 255)).c_str();
        start = end + 1;
        if (!HubInterpreter().ExecuteLine(context, output, line.c_str()) && !MentionsBye(input))
            FuzzFail("a line without bye ended the session");
    }
    RemoveAliases();
    return 0;
}
