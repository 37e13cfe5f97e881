// CLineEditor: edits one console line of at most 127 characters from the keys
// of CTelnetDecoder, with insert and overwrite, cursor and word moves, the
// session's command history, and what to send back so that the client's
// terminal shows the line.
//
// Threading: one editor per line read, on the session's thread.
#pragma once

#include <cstdint>
#include <string>

#include "TelnetServer/TelnetDecoder.h"

class HistoryStrings;

class CLineEditor {
public:
    // The caller's buffer holds the line and its NUL.
    static constexpr uint32_t kBufferSize = 128;
    static constexpr uint32_t kMaxLength = kBufferSize - 1;

    enum class Status : uint8_t {
        Editing,  // wants more keys
        Done,     // the line is complete
        Full,     // the line reached 127 characters; the read fails
    };

    // With `echo` the editor draws on the client's terminal and keeps the
    // history; without it (the login word) it only collects the line.
    CLineEditor(HistoryStrings& history, bool echo);

    // Applies one key; what the terminal needs to show it is appended to
    // `echo` (a "\n" there stands for the terminal's line end).
    [[nodiscard]] Status Press(const SDecodedKey& key, std::string& echo);

    [[nodiscard]] const std::string& Line() const { return m_line; }
    [[nodiscard]] uint32_t Cursor() const { return m_cursor; }

private:
    void Type(char character, std::string& echo);
    void Backspace(std::string& echo);
    void DeleteAtCursor(std::string& echo);
    void MoveLeft(uint32_t count, std::string& echo);
    void MoveRight(uint32_t count, std::string& echo);
    void WordLeft(std::string& echo);
    void WordRight(std::string& echo);
    void DeleteWord(std::string& echo);
    void ShowHistory(uint32_t index, std::string& echo);
    [[nodiscard]] Status Enter(std::string& echo);
    [[nodiscard]] Status RunLastLine(std::string& echo);
    // Sends the text after the cursor, `blanks` blanks, and moves the terminal
    // cursor back to the editor's cursor.
    void RedrawRest(uint32_t blanks, std::string& echo) const;

    HistoryStrings& m_history;
    const bool m_echo;
    std::string m_line;
    uint32_t m_cursor = 0;
    uint32_t m_historyIndex = 0;  // 0 is the line being typed
    bool m_insert = true;
};
