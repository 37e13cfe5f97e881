// Fuzzes the FTP control-line parsing: bytes as a client sends them are cut
// into lines, words and arguments, looked up, and read as PORT arguments.
#include <cstdint>
#include <string>

#include "fuzz/FuzzFail.h"
#include "updateserver/ftp/FtpParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace updateserver;
    std::string pending(reinterpret_cast<const char*>(data), size);
    const size_t before = pending.size();
    std::string line;
    while (TakeCommandLine(pending, line)) {
        if (line.size() > kMaxCommandLine)
            FuzzFail("a line is longer than the limit");
        if (line.find_first_of("\r\n") != std::string::npos)
            FuzzFail("a line holds a line end");
        const FtpCommandLine command = SplitCommandLine(line);
        if (command.word.size() > 4 || command.word.size() + command.argument.size() > line.size())
            FuzzFail("a command is longer than its line");
        (void)LookUpCommand(command.word);
        if (const auto address = ParsePortArgument(command.argument)) {
            const std::string text = DataAddressText(*address);
            if (text.find(':') == std::string::npos)
                FuzzFail("a data address text without a port");
        }
    }
    if (pending.size() > before)
        FuzzFail("taking lines made the pending bytes grow");
    return 0;
}
