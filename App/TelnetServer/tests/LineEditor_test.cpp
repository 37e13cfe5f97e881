// The console's line editor: the line and the bytes it echoes for each key.
#include "TelnetServer/LineEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/HistoryStrings.h"

namespace {

// Builds a printable-character key; Key builds a non-character key whose character is 0.
SDecodedKey Char(char c) { return SDecodedKey{EditorKey::Character, c}; }
SDecodedKey Key(EditorKey key) { return SDecodedKey{key, 0}; }

std::vector<SDecodedKey> Typed(const std::string& text) {
    std::vector<SDecodedKey> keys;
    for (char c : text)
        keys.push_back(Char(c));
    return keys;
}

// a is taken by value, so the result is a new vector and the caller's operand is unchanged.
std::vector<SDecodedKey> operator+(std::vector<SDecodedKey> a, const std::vector<SDecodedKey>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Result {
    std::string line;
    std::string echo;
    CLineEditor::Status status = CLineEditor::Status::Editing;
};

// A new editor is made on each call while the history is shared, so later calls see lines an
// earlier call entered. The loop stops at the first non-Editing status, so no key after Enter or
// Full is pressed. The echo collects over all presses.
Result Edit(HistoryStrings& history, const std::vector<SDecodedKey>& keys, bool echo = true) {
    CLineEditor editor(history, echo);
    Result result;
    for (const SDecodedKey& key : keys) {
        result.status = editor.Press(key, result.echo);
        if (result.status != CLineEditor::Status::Editing)
            break;
    }
    result.line = editor.Line();
    return result;
}

// ANSI cursor-left and cursor-right sequences: the editor moves the terminal cursor with these,
// one per character.
const std::string L = "\x1b[D";
const std::string R = "\x1b[C";

struct Case {
    const char* name;
    std::vector<SDecodedKey> keys;
    std::string line;
    std::string echo;
};

TEST(LineEditor, EditsTheLineAndEchoesWhatTheTerminalNeeds) {
    const auto left = std::vector<SDecodedKey>{Key(EditorKey::CursorLeft)};
    const auto right = std::vector<SDecodedKey>{Key(EditorKey::CursorRight)};
    const auto overwrite = std::vector<SDecodedKey>{Key(EditorKey::ToggleInsert)};
    // Example "insert in the middle": after "abc" and two lefts, X is written, then the tail "bc"
    // is redrawn and "\b\b" moves the cursor back over it. "delete word on a word" redraws " cd",
    // writes two blanks over the two freed cells, then backs up five.
    const std::vector<Case> cases = {
        {"typing", Typed("ab"), "ab", "ab"},
        {"insert in the middle", Typed("abc") + left + left + Typed("X"), "aXbc", "abc" + L + L + "Xbc\b\b"},
        {"overwrite in the middle", Typed("abc") + left + left + overwrite + Typed("X"), "aXc", "abc" + L + L + "X"},
        {"overwrite at the end appends", overwrite + Typed("ab"), "ab", "ab"},
        {"backspace at the end", Typed("ab") + std::vector{Key(EditorKey::Backspace)}, "a", "ab\b \b"},
        {"backspace in the middle", Typed("abc") + left + std::vector{Key(EditorKey::Backspace)}, "ac",
         "abc" + L + "\bc \b\b"},
        {"backspace at the start does nothing", Typed("a") + left + std::vector{Key(EditorKey::Backspace)}, "a",
         "a" + L},
        {"delete at the cursor", Typed("abc") + left + left + std::vector{Key(EditorKey::DeleteAtCursor)}, "ac",
         "abc" + L + L + "c \b\b"},
        {"cursor moves stop at the ends", Typed("a") + right + left + left, "a", "a" + L},
        {"start and end of line", Typed("abc") + std::vector{Key(EditorKey::StartOfLine), Key(EditorKey::EndOfLine)},
         "abc", "abc" + L + L + L + R + R + R},
        {"word left lands on the start of the word",
         Typed("ab cd") + std::vector{Key(EditorKey::WordLeft)} + std::vector{Key(EditorKey::WordLeft)}, "ab cd",
         "ab cd" + L + L + L + L + L},
        {"word right passes the word and its blanks",
         Typed("ab  cd") + std::vector{Key(EditorKey::StartOfLine), Key(EditorKey::WordRight)}, "ab  cd",
         "ab  cd" + L + L + L + L + L + L + R + R + R + R},
        {"delete word on a word", Typed("ab cd") + std::vector{Key(EditorKey::StartOfLine), Key(EditorKey::DeleteWord)},
         " cd", "ab cd" + L + L + L + L + L + " cd  \b\b\b\b\b"},
        {"delete word on blanks", Typed("a   b") + left + left + left + left + std::vector{Key(EditorKey::DeleteWord)},
         "ab", "a   b" + L + L + L + L + "b   \b\b\b\b"},
        {"redraw", Typed("ab") + left + std::vector{Key(EditorKey::Redraw)}, "ab", "ab" + L + "\nab"},
        {"control characters are not typed", std::vector{Char('\x07'), Char('a')}, "a", "a"},
    };
    for (const Case& c : cases) {
        // A new 16-entry history per case keeps cases apart, although none of them enters a line.
        HistoryStrings history(16);
        const Result result = Edit(history, c.keys);
        EXPECT_EQ(result.line, c.line) << c.name;
        EXPECT_EQ(result.echo, c.echo) << c.name;
        EXPECT_EQ(result.status, CLineEditor::Status::Editing) << c.name;
    }
}

TEST(LineEditor, EnterKeepsTheLineInTheHistoryWhichTheArrowKeysBringBack) {
    HistoryStrings history(16);
    const Result first = Edit(history, Typed("first") + std::vector{Key(EditorKey::Enter)});
    EXPECT_EQ(first.status, CLineEditor::Status::Done);
    EXPECT_EQ(first.echo, "first\n");
    (void)Edit(history, Typed("second") + std::vector{Key(EditorKey::Enter)});

    const auto older = std::vector{Key(EditorKey::OlderHistory)};
    const auto newer = std::vector{Key(EditorKey::NewerHistory)};
    // Each Edit starts a new editor, so the first OlderHistory always brings back the newest line;
    // stepping newer past it gives an empty line.
    EXPECT_EQ(Edit(history, older).line, "second");
    EXPECT_EQ(Edit(history, older + older).line, "first");
    EXPECT_EQ(Edit(history, older + older + newer).line, "second");
    EXPECT_EQ(Edit(history, older + newer + newer).line, "");
    // The longer old text is blanked out behind the shorter new one.
    EXPECT_EQ(Edit(history, older + older).echo, "second" + std::string(6, '\b') + "first \b");
    // The recalled line can be edited and sent.
    const Result edited = Edit(history, older + Typed("!") + std::vector{Key(EditorKey::Enter)});
    EXPECT_EQ(edited.line, "second!");
    // Get(1) is the newest entry and holds the edited text, not the recalled original.
    EXPECT_STREQ(history.Get(1), "second!");
}

TEST(LineEditor, RunLastLineRepeatsTheNewestLineWithoutAddingItAgain) {
    HistoryStrings history(16);
    (void)Edit(history, Typed("older") + std::vector{Key(EditorKey::Enter)});
    (void)Edit(history, Typed("time") + std::vector{Key(EditorKey::Enter)});
    // The typed "xx" stays on screen but is replaced by the newest history line. Get(1) and Get(2)
    // afterwards show the history was not extended.
    const Result again = Edit(history, Typed("xx") + std::vector{Key(EditorKey::RunLastLine)});
    EXPECT_EQ(again.status, CLineEditor::Status::Done);
    EXPECT_EQ(again.line, "time");
    EXPECT_EQ(again.echo, "xxtime\n");
    EXPECT_STREQ(history.Get(1), "time");
    EXPECT_STREQ(history.Get(2), "older");
}

TEST(LineEditor, WithoutEchoNothingIsShownOrKept) {
    HistoryStrings history(16);
    // With echo off, the backspace still edits the line even though nothing is shown.
    const Result login = Edit(history, Typed("secret") + std::vector{Key(EditorKey::Backspace), Key(EditorKey::Enter)},
                              false);
    EXPECT_EQ(login.status, CLineEditor::Status::Done);
    EXPECT_EQ(login.line, "secre");
    EXPECT_EQ(login.echo, "");
    EXPECT_STREQ(history.Get(1), "");
    EXPECT_EQ(Edit(history, std::vector{Key(EditorKey::OlderHistory)}, false).line, "");
}

TEST(LineEditor, TheLineIsFullAt127Characters) {
    HistoryStrings history(16);
    const Result almost = Edit(history, Typed(std::string(126, 'x')));
    EXPECT_EQ(almost.status, CLineEditor::Status::Editing);
    // The 127th character returns Full at once, and the line holds all 127.
    const Result full = Edit(history, Typed(std::string(127, 'x')));
    EXPECT_EQ(full.status, CLineEditor::Status::Full);
    EXPECT_EQ(full.line.size(), 127u);
}

}  // namespace
