// Reading and executing script text.
#include "installer/script/Interpreter.h"

#include "installer/script/Tokenizer.h"

#include <algorithm>

namespace ryq {
namespace {

// Reports are formatted in a buffer of this size; longer texts are cut.
constexpr std::size_t kReportBufferSize = 256;

// The report text with the operation's name in place of its %s, cut to fit the buffer.
std::string FormatReport(std::string_view format, std::string_view name) {
    // Only the first %s is replaced, and the name goes in verbatim, so a %s inside the name is not
    // expanded. The result is cut to 255 bytes (the buffer less its terminating byte), so a very
    // long unrecognized name loses the closing "'!".
    std::string text;
    const std::size_t gap = format.find("%s");
    if (gap == std::string_view::npos) {
        text = std::string(format);
    } else {
        text.reserve(format.size() + name.size());
        text.append(format.substr(0, gap)).append(name).append(format.substr(gap + 2));
    }
    if (text.size() > kReportBufferSize - 1)
        text.resize(kReportBufferSize - 1);
    return text;
}

}  // namespace

// The constants are ordinary entries, so a script may redefine them.
Interpreter::Interpreter(ScriptHost& host, Limits limits) : m_host(host), m_limits(limits) {
    // Exactly these decimals, as scripts written for the installer expect.
    m_dictionary.Define("e", Value::Real(2.71828182846));
    m_dictionary.Define("pi", Value::Real(3.14159265359));
    m_dictionary.Define("true", Value::Boolean(true));
    m_dictionary.Define("false", Value::Boolean(false));
}

// The deque keeps each Operator at a fixed address, so the pointer stored in the dictionary value
// stays valid as more operators are added. Adding a name twice replaces its entry, but the earlier
// operator stays in the deque.
void Interpreter::AddOperator(std::string name, std::function<int(Interpreter&)> handler, std::string reportName) {
    m_operators.push_back(Operator{reportName.empty() ? name : std::move(reportName), std::move(handler)});
    m_dictionary.Define(name, Value::OperatorValue(&m_operators.back()));
}

// Copies the entry's value, which points at the same Operator, so reports use the original name. A
// later redefinition of name does not change the alias, and an unknown name adds nothing.
void Interpreter::AddAlias(std::string_view alias, std::string_view name) {
    if (const Value* entry = m_dictionary.Find(name))
        m_dictionary.Define(alias, *entry);
}

// Stopping, steps and depth are reset, so the limits apply to each run, while the dictionary keeps
// its definitions across runs. Text with no zero byte is taken whole, since substr with npos takes
// everything.
int Interpreter::Run(std::string_view script) {
    m_stopping = false;
    m_steps = 0;
    m_depth = 0;
    const int code = RunText(script.substr(0, script.find('\0')), "");
    m_stack.clear();
    return code;
}

void Interpreter::Push(Value value) {
    if (MakeRoom(1))
        m_stack.push_back(std::move(value));
}

// Comparing the free room with count, instead of adding count to the size, keeps a huge count from
// wrapping. With 65536 allowed and 65535 held, 1 fits and 2 overflow.
bool Interpreter::MakeRoom(std::size_t count) {
    if (m_limits.maxStackValues - m_stack.size() >= count)
        return true;
    Overflow();
    return false;
}

// Only the first overflow of a run is reported, so a burst of pushes while stopping shows one
// report.
void Interpreter::Overflow() {
    if (!m_stopping)
        Report(kOverflowReport);
    m_stopping = true;
}

std::optional<Value> Interpreter::Pop() {
    if (m_stack.empty())
        return std::nullopt;
    Value value = std::move(m_stack.back());
    m_stack.pop_back();
    return value;
}

// Operands are moved bottom first: the stack [1 2 3] with count 2 gives operands [2 3] and leaves
// [1]. On underflow the whole stack is emptied.
bool Interpreter::PopOperands(std::size_t count, std::vector<Value>& operands) {
    operands.clear();
    if (m_stack.size() < count) {
        m_stack.clear();
        Report(kUnderflowReport);
        return false;
    }
    const auto first = m_stack.end() - static_cast<std::ptrdiff_t>(count);
    operands.assign(std::make_move_iterator(first), std::make_move_iterator(m_stack.end()));
    m_stack.erase(first, m_stack.end());
    return true;
}

// The text runs under the current operation's name. A value that ToText cannot turn into text runs
// nothing and gives 0.
int Interpreter::RunValue(const Value& value) {
    const Value& target = Resolve(value);
    if (target.HasText()) {
        // The shared text stays alive while it runs, even if the script
        // redefines the name that held it.
        const std::shared_ptr<const std::string> text = target.SharedText();
        return RunText(*text, m_operation);
    }
    const std::optional<std::string> text = ToText(target);
    return text ? RunText(*text, m_operation) : kGoOn;
}

// Once stopping, it returns false even within the limit, so work halts after any other stop. With
// 10,000,000 allowed and 9,999,999 taken, charging 2 reaches 10,000,001 and reports once.
bool Interpreter::Charge(std::uint64_t steps) {
    m_steps += steps;
    if (m_limits.maxSteps == 0 || m_steps <= m_limits.maxSteps)
        return !m_stopping;
    if (!m_stopping)
        Report(kStepLimitReport);
    m_stopping = true;
    return false;
}

void Interpreter::Report(const char* format) { m_host.ShowMessage(FormatReport(format, m_operation), kMessageCaption); }

// The depth is checked before it is raised, so with maxDepth 256 the 257th nested text is refused.
// Its report names the operation that would have run, and m_operation is restored afterwards.
int Interpreter::RunText(std::string_view text, std::string_view operation) {
    if (m_depth >= m_limits.maxDepth) {
        const std::string_view saved = m_operation;
        m_operation = operation;
        Report(kNestingReport);
        m_operation = saved;
        m_stopping = true;
        return kError;
    }
    ++m_depth;
    Tokenizer tokens(text);
    const int code = RunTokens(tokens, false);
    --m_depth;
    return code;
}

// Every token but the end costs one step before it is handled. After each token a stop makes every
// level return 1, and exit or quit pass upward.
int Interpreter::RunTokens(Tokenizer& tokens, bool insideArray) {
    for (;;) {
        Token token = tokens.Next();
        if (token.kind == TokenKind::kEnd)
            return kGoOn;
        if (!Charge(1))
            return kError;
        int code = kGoOn;
        switch (token.kind) {
        case TokenKind::kEnd:
            return kGoOn;
        case TokenKind::kString:
            code = PushStringLiteral(token.text);
            break;
        case TokenKind::kUnterminatedString:
            return StopScript(kUnterminatedStringReport);
        case TokenKind::kUnterminatedProcedure:
            return StopScript(kUnterminatedProcedureReport);
        case TokenKind::kLiteralName:
            Push(Value::Name(std::string(token.text)));
            break;
        case TokenKind::kProcedure:
            Push(Value::Procedure(std::string(token.text)));
            break;
        case TokenKind::kNumber:
            Push(std::move(token.number));
            break;
        case TokenKind::kOpenArray:
            code = RunArray(tokens);
            break;
        case TokenKind::kCloseArray:
            // Inside RunArray a ']' returns so the caller builds the array; elsewhere it builds
            // one from the values down to the nearest mark.
            if (insideArray)
                return kGoOn;
            code = MakeArray();
            break;
        case TokenKind::kName:
            code = ExecuteName(token.text, token.reference);
            break;
        case TokenKind::kAlias:
            // The alias forms go on whatever their operator answers.
            static_cast<void>(ExecuteName(token.text, false));
            break;
        }
        if (m_stopping)
            return kError;
        if (code != kGoOn)
            return code;
    }
}

// Exactly kMaxTextLength bytes are taken; one more stops the script.
int Interpreter::PushStringLiteral(std::string_view text) {
    if (text.size() > kMaxTextLength)
        return StopScript(kBadArgumentReport);
    Push(Value::String(std::string(text)));
    return kGoOn;
}

int Interpreter::StopScript(const char* format) {
    Report(format);
    m_stopping = true;
    return kError;
}

// The name is set to "MakeArray" only so a nesting report names it. If the elements stop or exit,
// the mark and values are left on the stack.
int Interpreter::RunArray(Tokenizer& tokens) {
    const std::string_view saved = m_operation;
    m_operation = "MakeArray";
    if (m_depth >= m_limits.maxDepth) {
        Report(kNestingReport);
        m_operation = saved;
        m_stopping = true;
        return kError;
    }
    m_operation = saved;
    Push(Value::Mark());
    ++m_depth;
    const int code = RunTokens(tokens, true);
    --m_depth;
    if (code != kGoOn)
        return code;
    return MakeArray();
}

// Takes the values above the nearest mark and charges one step each; [a mark 1 2 3] becomes [a]
// with the array [1 2 3] pushed. With no mark the stack is cleared and underflow reported, but the
// run goes on with 0.
int Interpreter::MakeArray() {
    const std::string_view saved = m_operation;
    m_operation = "MakeArray";
    const auto mark = std::find_if(m_stack.rbegin(), m_stack.rend(),
                                   [](const Value& value) { return value.Type() == ValueType::kMark; });
    if (mark == m_stack.rend()) {
        m_stack.clear();
        Report(kUnderflowReport);
        m_operation = saved;
        return kGoOn;
    }
    const auto first = mark.base();  // the first value above the mark
    const auto count = static_cast<std::uint64_t>(m_stack.end() - first);
    std::vector<Value> items(std::make_move_iterator(first), std::make_move_iterator(m_stack.end()));
    // first - 1 is the mark itself, removed with the values.
    m_stack.erase(first - 1, m_stack.end());
    int code = kGoOn;
    if (!Charge(count)) {
        code = kError;
    } else {
        Value array = Value::Array(std::move(items));
        // An array whose nesting exceeds maxDepth is dropped and the script stops.
        if (array.ArrayDepth() > m_limits.maxDepth) {
            Report(kNestingReport);
            m_stopping = true;
            code = kError;
        } else {
            Push(std::move(array));
        }
    }
    m_operation = saved;
    return code;
}

// An unknown name is reported but the script goes on. A reference points at the dictionary entry,
// which keeps its address. A procedure body is held by its shared pointer, so redefining the name
// while it runs does not free it.
int Interpreter::ExecuteName(std::string_view name, bool reference) {
    const Value* entry = m_dictionary.Find(name);
    if (entry == nullptr) {
        m_host.ShowMessage(FormatReport("ERROR: Unrecognized id '%s'!", name), kMessageCaption);
        return kGoOn;
    }
    if (reference) {
        Push(Value::Reference(entry));
        return kGoOn;
    }
    const Value& target = Resolve(*entry);
    if (target.Type() == ValueType::kProcedure) {
        const std::shared_ptr<const std::string> body = target.SharedText();
        const std::string_view saved = m_operation;
        m_operation = name;
        const int code = RunText(*body, name);
        m_operation = saved;
        return code;
    }
    if (target.Type() == ValueType::kOperator) {
        const Operator* op = target.OperatorPayload();
        const std::string_view saved = m_operation;
        m_operation = op->name;
        const int code = op->handler(*this);
        m_operation = saved;
        return code;
    }
    // Values that are neither procedures nor operators are pushed as copies.
    Push(target);
    return kGoOn;
}

}  // namespace ryq
