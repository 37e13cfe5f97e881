// Turning the bytes of an FTP control connection into commands: lines, the
// command word and its argument, the table of command names, and the PORT
// argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updateserver {

// The longest command line kept; the rest of a longer line is read as the
// next line.
inline constexpr size_t kMaxCommandLine = 511;

// Takes the next line out of pending (bytes received and not yet used): up to
// a line feed or kMaxCommandLine characters, carriage returns dropped, the
// line feed not kept. False when pending holds no whole line yet.
[[nodiscard]] bool TakeCommandLine(std::string& pending, std::string& line);

struct FtpCommandLine {
    std::string word;      // the first three characters, and the fourth unless it is a space
    std::string argument;  // what follows one character after the word
};

FtpCommandLine SplitCommandLine(std::string_view line);

enum class FtpCommand {
    User,
    Pass,
    Quit,
    Port,
    Type,
    Noop,
    Cwd,
    Cdup,
    Pwd,
    List,
    Nlst,
    Retr,
    Help,
    // A known command that this read-only server does not carry out.
    Refused,
};

// The command a word names, without regard to case; nullopt for none.
std::optional<FtpCommand> LookUpCommand(std::string_view word);

// The data address of a PORT argument "h1,h2,h3,h4,p1,p2" (decimal fields of
// 0 to 255): the IPv4 address and the port, both in host order.
struct DataAddress {
    uint32_t address = 0;
    uint16_t port = 0;
};
std::optional<DataAddress> ParsePortArgument(std::string_view argument);

// "h1.h2.h3.h4:port", as the log names a data port.
std::string DataAddressText(const DataAddress& address);

}  // namespace updateserver
