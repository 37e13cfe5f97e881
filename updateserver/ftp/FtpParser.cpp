// FTP control lines, command words and PORT arguments.
#include "updateserver/ftp/FtpParser.h"

#include <array>

#include "platform/Paths.h"
#include "platform/Socket.h"

namespace updateserver {

namespace {

// Pairs a command word with the command it names; the table below holds these pairs.
struct CommandName {
    const char* name;
    FtpCommand command;
};

// Looked up in order by LookUpCommand, so each word appears once. A word listed as Refused is
// answered as a known command that is not carried out, not with the message for an unknown word.
constexpr std::array kCommands = {
    CommandName{"USER", FtpCommand::User},    CommandName{"PASS", FtpCommand::Pass},
    CommandName{"QUIT", FtpCommand::Quit},    CommandName{"PORT", FtpCommand::Port},
    CommandName{"TYPE", FtpCommand::Type},    CommandName{"NOOP", FtpCommand::Noop},
    CommandName{"CWD", FtpCommand::Cwd},      CommandName{"CDUP", FtpCommand::Cdup},
    CommandName{"PWD", FtpCommand::Pwd},      CommandName{"LIST", FtpCommand::List},
    CommandName{"NLST", FtpCommand::Nlst},    CommandName{"RETR", FtpCommand::Retr},
    CommandName{"HELP", FtpCommand::Help},    CommandName{"ACCT", FtpCommand::Refused},
    CommandName{"SMNT", FtpCommand::Refused}, CommandName{"REIN", FtpCommand::Refused},
    CommandName{"PASV", FtpCommand::Refused}, CommandName{"STRU", FtpCommand::Refused},
    CommandName{"MODE", FtpCommand::Refused}, CommandName{"STOR", FtpCommand::Refused},
    CommandName{"STOU", FtpCommand::Refused}, CommandName{"APPE", FtpCommand::Refused},
    CommandName{"ALLO", FtpCommand::Refused}, CommandName{"REST", FtpCommand::Refused},
    CommandName{"RNFR", FtpCommand::Refused}, CommandName{"RNTO", FtpCommand::Refused},
    CommandName{"ABOR", FtpCommand::Refused}, CommandName{"DELE", FtpCommand::Refused},
    CommandName{"RMD", FtpCommand::Refused},  CommandName{"MKD", FtpCommand::Refused},
    CommandName{"SITE", FtpCommand::Refused}, CommandName{"SYST", FtpCommand::Refused},
    CommandName{"STAT", FtpCommand::Refused}, CommandName{"OPTS", FtpCommand::Refused},
};

// A decimal field of 0 to 255 at the front of text, taken off it.
std::optional<uint32_t> TakeByteField(std::string_view& text) {
    size_t digits = 0;
    uint32_t value = 0;
    // Reads at most three digits, so value stays at or below 999 and cannot overflow. With "0255",
    // "025" gives 25 and the "5" that is left fails the comma check in ParsePortArgument.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 3) {
        value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || value > 255)
        return std::nullopt;
    // Text is consumed only on success, so a failed field leaves it untouched.
    text.remove_prefix(digits);
    return value;
}

}  // namespace

bool TakeCommandLine(std::string& pending, std::string& line) {
    line.clear();
    size_t used = 0;
    for (; used < pending.size(); ++used) {
        const char c = pending[used];
        if (c == '\n') {
            pending.erase(0, used + 1);
            return true;
        }
        // A carriage return is dropped wherever it falls, not only just before the line feed.
        if (c == '\r')
            continue;
        line.push_back(c);
        // A full line is cut here and the bytes that follow stay in pending. A 600-character line
        // without line feeds comes out as 511 characters, then 89 characters.
        if (line.size() == kMaxCommandLine) {
            pending.erase(0, used + 1);
            return true;
        }
    }
    // Pending is kept whole, so the next call scans it again from the start.
    line.clear();
    return false;
}

// "CWD docs" gives word "CWD" and argument "docs", and "RETR a.txt" gives "RETR". In "RETR  x"
// only one character is skipped, so the argument is " x".
FtpCommandLine SplitCommandLine(std::string_view line) {
    size_t wordLength = std::min<size_t>(3, line.size());
    if (line.size() > 3 && line[3] != ' ')
        wordLength = 4;
    FtpCommandLine result;
    result.word = std::string(line.substr(0, wordLength));
    if (line.size() > wordLength + 1)
        result.argument = std::string(line.substr(wordLength + 1));
    return result;
}

std::optional<FtpCommand> LookUpCommand(std::string_view word) {
    for (const CommandName& entry : kCommands) {
        if (platform::EqualIgnoringCase(entry.name, word))
            return entry.command;
    }
    return std::nullopt;
}

// "192,168,1,10,4,1" gives address 0xC0A8010A and port 4*256+1 = 1025.
std::optional<DataAddress> ParsePortArgument(std::string_view argument) {
    uint32_t fields[6];
    for (int i = 0; i < 6; ++i) {
        const auto field = TakeByteField(argument);
        if (!field)
            return std::nullopt;
        fields[i] = *field;
        if (i < 5) {
            if (argument.empty() || argument.front() != ',')
                return std::nullopt;
            argument.remove_prefix(1);
        }
    }
    // Anything after the sixth field, such as a trailing comma, rejects the whole argument.
    if (!argument.empty())
        return std::nullopt;
    DataAddress result;
    result.address = fields[0] << 24 | fields[1] << 16 | fields[2] << 8 | fields[3];
    result.port = static_cast<uint16_t>(fields[4] * 256 + fields[5]);
    return result;
}

std::string DataAddressText(const DataAddress& address) {
    return platform::DottedAddress(address.address) + ":" + std::to_string(address.port);
}

}  // namespace updateserver
