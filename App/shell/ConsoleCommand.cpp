// Command records and their arguments.
#include "shell/ConsoleCommand.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "shell/CommandList.h"

void CCommandArg::Set(const char* value, size_t length, bool quoted) {
    if (length == 0)
        length = std::char_traits<char>::length(value);
    text = CRefString(value, static_cast<uint32_t>(length));
    isNumber = 0;
    number = 0;
    if (quoted || length == 0 || !std::isdigit(static_cast<unsigned char>(value[0])))
        return;
    const long long read = std::strtoll(static_cast<const char*>(text), nullptr, 0);
    isNumber = 1;
    // The text starts with a digit, so the value is never negative and only the upper bound needs
    // clamping.
    number = static_cast<int32_t>(read > INT32_MAX ? INT32_MAX : read);
}

CConsoleCommand::CConsoleCommand(CCommandList& list, CommandHandler handler, const char* name, const char* usage,
                                 const char* help)
    : m_list(list), m_handler(handler), m_name(name), m_usage(usage), m_help(help) {
    (void)m_list.Insert(name, this);
}

CConsoleCommand::CConsoleCommand(CCommandList& list, const char* name, const char* expansion)
    : m_list(list), m_handler(nullptr), m_name(name) {
    SetExpansion(expansion);
}

void CConsoleCommand::SetExpansion(const char* expansion) {
    m_usage = expansion;
    // The expansion "print hi" gives the help text alias: "print hi".
    std::string help = "alias: \"";
    help += expansion;
    help += '"';
    m_help = help.c_str();
}
