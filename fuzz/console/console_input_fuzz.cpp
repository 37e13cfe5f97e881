// Fuzz target for what a console caller sends: any bytes (telnet commands,
// long subnegotiations, escape sequences) go through the session's decoder
// into the line editor; the line never passes 127 characters, the cursor
// stays on it, replies are whole option commands, and the echo holds only
// what a terminal is meant to see.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "TelnetServer/LineEditor.h"
#include "TelnetServer/TelnetDecoder.h"
#include "foundation/HistoryStrings.h"
#include "fuzz/FuzzFail.h"

namespace {

bool IsShownByte(char c) { return (c >= 32 && c <= 126) || c == 8 || c == 27 || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CTelnetDecoder decoder;
    HistoryStrings history(16);
    // The first byte chooses between the command loop's editor and the login's.
    const bool echo = size > 0 && (data[0] & 1) != 0;
    auto editor = std::make_unique<CLineEditor>(history, echo);
    for (size_t i = 0; i < size && !decoder.Failed(); ++i) {
        std::string replies;
        const SDecodedKey key = decoder.Feed(data[i], replies);
        if (replies.size() % 3 != 0)
            FuzzFail("a reply is not a whole option command");
        for (size_t r = 0; r < replies.size(); r += 3) {
            if (static_cast<uint8_t>(replies[r]) != CTelnetDecoder::kIac)
                FuzzFail("a reply does not start with IAC");
        }
        std::string shown;
        const CLineEditor::Status status = editor->Press(key, shown);
        if (editor->Line().size() > CLineEditor::kMaxLength)
            FuzzFail("the line passed 127 characters");
        if (editor->Cursor() > editor->Line().size())
            FuzzFail("the cursor left the line");
        if (!echo && !shown.empty())
            FuzzFail("a line read without echo was shown");
        for (char c : shown) {
            if (!IsShownByte(c))
                FuzzFail("the echo holds a byte a terminal should not get");
        }
        if (status != CLineEditor::Status::Editing)
            editor = std::make_unique<CLineEditor>(history, echo);
    }
    return 0;
}
