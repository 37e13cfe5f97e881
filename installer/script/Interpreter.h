// The interpreter of the setup-script language: the operand stack, the
// dictionary, the reading and execution of script text, and the error reports.
//
// A run reads tokens and executes them in order: literals are pushed, a name
// is looked up and its operator or procedure runs (any other value is pushed),
// [ ... ] builds an array. Each operator returns a run code: 0 go on, 1 error
// (the script stops), 2 `exit` (ends the innermost loop, or the script), 3
// `quit` (ends the script).
//
// Limits keep a hostile script from taking the machine: procedures, texts run
// by operators and arrays nest at most maxDepth deep, the stack holds at most
// maxStackValues, and a run may take at most maxSteps steps (each token is a
// step, and operators that work on many values or long texts pay for them).
// Hitting one is reported and stops the script with code 1.
//
// Threading: one interpreter belongs to the thread that runs it.
#pragma once

#include "installer/script/Dictionary.h"
#include "installer/script/ScriptHost.h"
#include "installer/script/Value.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ryq {

class Tokenizer;

struct Limits {
    std::size_t maxDepth = 256;
    std::size_t maxStackValues = 65536;
    std::uint64_t maxSteps = 0;  // 0: no limit
};

// The limits a setup script runs under, wherever it runs: a script that loops
// or piles up texts stops within seconds.
inline constexpr Limits kSetupLimits{.maxSteps = 10'000'000};

// Run codes of operators and runs.
inline constexpr int kGoOn = 0;
inline constexpr int kError = 1;
inline constexpr int kExit = 2;
inline constexpr int kQuit = 3;

// Error report texts, with the current operation's name for %s.
inline constexpr const char* kUnderflowReport = "ERROR: OnErrorStackUnderflow while executing '%s'!";
inline constexpr const char* kOverflowReport = "ERROR: OnErrorStackOverflow while executing '%s'!";
inline constexpr const char* kBadArgumentReport = "ERROR: Bad argument while executing '%s'!";
inline constexpr const char* kStringExpectedReport = "ERROR: String expected while executing '%s'!";
inline constexpr const char* kNestingReport = "ERROR: Nesting too deep while executing '%s'!";
inline constexpr const char* kStepLimitReport = "ERROR: Step limit reached while executing '%s'!";
inline constexpr const char* kUnterminatedStringReport = "ERROR: Unterminated string while executing '%s'!";
inline constexpr const char* kUnterminatedProcedureReport = "ERROR: Unterminated procedure while executing '%s'!";

// The caption of the interpreter's message boxes.
inline constexpr const char* kMessageCaption = "RYQ";

class Interpreter {
public:
    // Enters the constants e, pi, true and false; the caller adds the operators.
    explicit Interpreter(ScriptHost& host, Limits limits = {});
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Enters an operator under its name; its reports name it by reportName
    // when one is given, else by its name.
    void AddOperator(std::string name, std::function<int(Interpreter&)> handler, std::string reportName = {});
    // Enters an operator under a second name; it keeps its own name in reports.
    void AddAlias(std::string_view alias, std::string_view name);

    // Runs a whole script, which ends at its first zero byte: its run code (0
    // when it ran to its end). A string or procedure that the text ends
    // inside, and a string literal longer than kMaxTextLength, are reported
    // and stop the script with code 1. Values left on the stack are discarded.
    [[nodiscard]] int Run(std::string_view script);
    // Whether the last run was cut short: stopped at a string or procedure
    // that its text ends inside, or by a limit, before the script's end.
    bool CutShort() const { return m_stopping; }

    // For operators.
    ScriptHost& Host() { return m_host; }
    Dictionary& Names() { return m_dictionary; }

    std::size_t StackSize() const { return m_stack.size(); }
    // Pushes a value; on a full stack reports the overflow, drops the value
    // and stops the script.
    void Push(Value value);
    // The top value, removed; none when the stack is empty.
    std::optional<Value> Pop();
    // The value `depth` places below the top (0: the top); it must exist.
    const Value& Peek(std::size_t depth) const { return m_stack[m_stack.size() - 1 - depth]; }
    // The whole stack, bottom first, for the stack operators.
    std::vector<Value>& Stack() { return m_stack; }
    // Whether `count` more values fit on the stack; when they do not, the
    // overflow is reported and the script stops.
    [[nodiscard]] bool MakeRoom(std::size_t count);

    // Pops `count` operands into `operands`, bottom first. With fewer on the
    // stack it reports the underflow (the stack is emptied) and returns false.
    [[nodiscard]] bool PopOperands(std::size_t count, std::vector<Value>& operands);

    // Runs the text of a value (a procedure's body, or a string holding
    // script text) on this stack and dictionary: its run code.
    [[nodiscard]] int RunValue(const Value& value);

    // Pays for work beyond one token; false (reported, script stopping) when
    // the step limit is reached.
    [[nodiscard]] bool Charge(std::uint64_t steps);

    // Shows a report whose %s is the name of the operation running now.
    void Report(const char* format);
    // The name of the operation running now.
    std::string_view Operation() const { return m_operation; }

    // Most bytes of text a string literal may hold or an operator may make
    // (longer ones are refused).
    static constexpr std::size_t kMaxTextLength = 1024 * 1024;

private:
    int RunText(std::string_view text, std::string_view operation);
    int RunTokens(Tokenizer& tokens, bool insideArray);
    int RunArray(Tokenizer& tokens);
    int MakeArray();
    int ExecuteName(std::string_view name, bool reference);
    int PushStringLiteral(std::string_view text);
    // Reports and stops the script: code 1 at every level.
    int StopScript(const char* format);
    void Overflow();

    ScriptHost& m_host;
    Limits m_limits;
    Dictionary m_dictionary;
    std::deque<Operator> m_operators;  // a deque keeps each operator where it is
    std::vector<Value> m_stack;
    std::string_view m_operation;  // into an operator's name or a text being run
    std::size_t m_depth = 0;       // texts and arrays being run, one inside the other
    std::uint64_t m_steps = 0;
    bool m_stopping = false;  // a limit was hit or the text ended inside a token: every level returns 1
};

}  // namespace ryq
