// The line editor of a console session.
#include "TelnetServer/LineEditor.h"

#include "foundation/HistoryStrings.h"

namespace {

// Sent to the terminal as a one-column step left; RedrawRest and ShowHistory use it to bring the
// cursor back over text they have just written.
constexpr char kBackspace = 8;
constexpr char kCursorLeft[] = "\x1b[D";
constexpr char kCursorRight[] = "\x1b[C";

// Only the space counts as a word gap for the word moves and DeleteWord; tabs never reach the
// line, since only printable characters are typed into it.
bool IsBlank(char c) { return c == ' '; }

}  // namespace

CLineEditor::CLineEditor(HistoryStrings& history, bool echo) : m_history(history), m_echo(echo) {}

CLineEditor::Status CLineEditor::Press(const SDecodedKey& key, std::string& echo) {
    switch (key.key) {
    case EditorKey::None:
        break;
    case EditorKey::Character:
        Type(key.character, echo);
        break;
    case EditorKey::Enter:
        return Enter(echo);
    case EditorKey::Backspace:
        Backspace(echo);
        break;
    case EditorKey::DeleteAtCursor:
        DeleteAtCursor(echo);
        break;
    case EditorKey::WordLeft:
        WordLeft(echo);
        break;
    case EditorKey::WordRight:
        WordRight(echo);
        break;
    case EditorKey::CursorLeft:
        MoveLeft(1, echo);
        break;
    case EditorKey::CursorRight:
        MoveRight(1, echo);
        break;
    case EditorKey::StartOfLine:
        MoveLeft(m_cursor, echo);
        break;
    case EditorKey::EndOfLine:
        MoveRight(static_cast<uint32_t>(m_line.size()) - m_cursor, echo);
        break;
    case EditorKey::OlderHistory:
        // Stepping to older entries stops once the index reaches the history's capacity; without
        // echo (the login word) the history is not browsed at all.
        if (m_echo && m_historyIndex < m_history.GetCapacity())
            ShowHistory(m_historyIndex + 1, echo);
        break;
    case EditorKey::NewerHistory:
        if (m_echo && m_historyIndex > 0)
            ShowHistory(m_historyIndex - 1, echo);
        break;
    case EditorKey::DeleteWord:
        DeleteWord(echo);
        break;
    case EditorKey::Redraw:
        if (m_echo)
            echo += "\n" + m_line;
        m_cursor = static_cast<uint32_t>(m_line.size());
        break;
    case EditorKey::RunLastLine:
        return RunLastLine(echo);
    case EditorKey::ToggleInsert:
        m_insert = !m_insert;
        break;
    }
    // A key that brings the line to 127 characters ends the read: typing the 127th character
    // returns Full instead of Editing.
    return m_line.size() >= kMaxLength ? Status::Full : Status::Editing;
}

void CLineEditor::Type(char character, std::string& echo) {
    // Only printable ASCII enters the line; control bytes reach the editor as keys of their own
    // instead.
    if (character < 32 || character > 126)
        return;
    if (m_insert || m_cursor == m_line.size())
        m_line.insert(m_cursor, 1, character);
    else
        m_line[m_cursor] = character;
    ++m_cursor;
    if (!m_echo)
        return;
    echo += character;
    // After an insert the old text after the cursor has shifted one column, so it is sent again;
    // in overwrite mode only the one character changed.
    if (m_insert)
        RedrawRest(0, echo);
}

void CLineEditor::RedrawRest(uint32_t blanks, std::string& echo) const {
    if (!m_echo)
        return;
    // Example: line "abcd", cursor 2, blanks 1 sends "cd", one blank, then 3 backspaces, leaving
    // the terminal cursor back on column 2.
    const std::string rest = m_line.substr(m_cursor);
    echo += rest;
    echo.append(blanks, ' ');
    echo.append(rest.size() + blanks, kBackspace);
}

void CLineEditor::Backspace(std::string& echo) {
    if (m_cursor == 0)
        return;
    const bool atEnd = m_cursor == m_line.size();
    --m_cursor;
    m_line.erase(m_cursor, 1);
    if (!m_echo)
        return;
    echo += kBackspace;
    // At the end of the line, backspace, blank, backspace erases the last column; inside it, the
    // shortened rest is redrawn with one blank to cover the column it freed.
    if (atEnd) {
        echo += ' ';
        echo += kBackspace;
        return;
    }
    RedrawRest(1, echo);
}

void CLineEditor::DeleteAtCursor(std::string& echo) {
    if (m_cursor == m_line.size())
        return;
    m_line.erase(m_cursor, 1);
    RedrawRest(1, echo);
}

void CLineEditor::MoveLeft(uint32_t count, std::string& echo) {
    for (; count > 0 && m_cursor > 0; --count) {
        --m_cursor;
        if (m_echo)
            echo += kCursorLeft;
    }
}

void CLineEditor::MoveRight(uint32_t count, std::string& echo) {
    for (; count > 0 && m_cursor < m_line.size(); --count) {
        ++m_cursor;
        if (m_echo)
            echo += kCursorRight;
    }
}

void CLineEditor::WordRight(std::string& echo) {
    uint32_t target = m_cursor;
    // Skips the rest of the current word, then the blanks after it: in "ab  cd" from 0 the cursor
    // lands on 4.
    while (target < m_line.size() && !IsBlank(m_line[target]))
        ++target;
    while (target < m_line.size() && IsBlank(m_line[target]))
        ++target;
    MoveRight(target - m_cursor, echo);
}

void CLineEditor::WordLeft(std::string& echo) {
    uint32_t target = m_cursor;
    while (target > 0 && IsBlank(m_line[target - 1]))
        --target;
    while (target > 0 && !IsBlank(m_line[target - 1]))
        --target;
    MoveLeft(m_cursor - target, echo);
}

void CLineEditor::DeleteWord(std::string& echo) {
    if (m_cursor == m_line.size())
        return;
    // Removes the run of blanks or of non-blanks that starts at the cursor; e.g. "ab  cd" with
    // cursor 2 loses its two blanks, and two blanks in the redraw clear the columns freed.
    const bool onBlank = IsBlank(m_line[m_cursor]);
    uint32_t end = m_cursor;
    while (end < m_line.size() && IsBlank(m_line[end]) == onBlank)
        ++end;
    const uint32_t removed = end - m_cursor;
    m_line.erase(m_cursor, removed);
    RedrawRest(removed, echo);
}

void CLineEditor::ShowHistory(uint32_t index, std::string& echo) {
    const uint32_t oldLength = static_cast<uint32_t>(m_line.size());
    // Backspaces take the terminal cursor to the start of the line before the entry is written
    // over it.
    echo.append(m_cursor, kBackspace);
    m_historyIndex = index;
    m_line = index == 0 ? std::string() : std::string(m_history.Get(index));
    // Entries are cut to 126 characters so that showing one never makes the line Full.
    if (m_line.size() > kMaxLength - 1)
        m_line.resize(kMaxLength - 1);
    m_cursor = static_cast<uint32_t>(m_line.size());
    echo += m_line;
    if (oldLength > m_line.size()) {
        const uint32_t surplus = oldLength - static_cast<uint32_t>(m_line.size());
        echo.append(surplus, ' ');
        echo.append(surplus, kBackspace);
    }
}

CLineEditor::Status CLineEditor::Enter(std::string& echo) {
    if (!m_echo)
        return Status::Done;
    echo += "\n";
    m_history.Add(m_line.c_str());
    return Status::Done;
}

CLineEditor::Status CLineEditor::RunLastLine(std::string& echo) {
    // Runs the entry at index 1, the one the first OlderHistory key shows, cut to 126 characters,
    // and does not add it to the history again.
    m_line = m_history.Get(1);
    if (m_line.size() > kMaxLength - 1)
        m_line.resize(kMaxLength - 1);
    m_cursor = static_cast<uint32_t>(m_line.size());
    if (m_echo)
        echo += m_line + "\n";
    return Status::Done;
}
