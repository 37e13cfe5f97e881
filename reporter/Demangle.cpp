// The demangler of the reports: a recursive reader of the Itanium C++ name
// grammar's common part, writing into fixed buffers.
#include "reporter/Demangle.h"

#include <algorithm>
#include <cstring>

namespace quibb {

namespace {

constexpr std::size_t kOutputSize = 1024;
constexpr std::size_t kStoreSize = 4096;
constexpr int kMaxPieces = 96;
constexpr int kMaxTemplateArguments = 32;
constexpr int kMaxDepth = 48;

// What reference a type is, for collapsing a reference to a reference.
enum class Reference : unsigned char { None, LValue, RValue };

struct Piece {
    std::size_t start;
    std::size_t length;
    Reference reference;
};

struct Operator {
    char code[3];
    const char* text;
};

constexpr Operator kOperators[] = {
    {"nw", "new"}, {"na", "new[]"}, {"dl", "delete"}, {"da", "delete[]"}, {"ps", "+"},  {"ng", "-"},  {"ad", "&"},
    {"de", "*"},   {"co", "~"},     {"pl", "+"},      {"mi", "-"},        {"ml", "*"},  {"dv", "/"},  {"rm", "%"},
    {"an", "&"},   {"or", "|"},     {"eo", "^"},      {"aS", "="},        {"pL", "+="}, {"mI", "-="}, {"mL", "*="},
    {"dV", "/="},  {"rM", "%="},    {"aN", "&="},     {"oR", "|="},       {"eO", "^="}, {"ls", "<<"}, {"rs", ">>"},
    {"lS", "<<="}, {"rS", ">>="},   {"eq", "=="},     {"ne", "!="},       {"lt", "<"},  {"gt", ">"},  {"le", "<="},
    {"ge", ">="},  {"ss", "<=>"},   {"nt", "!"},      {"aa", "&&"},       {"oo", "||"}, {"pp", "++"}, {"mm", "--"},
    {"cm", ","},   {"pm", "->*"},   {"pt", "->"},     {"cl", "()"},       {"ix", "[]"}, {"qu", "?"},
};

struct BuiltinType {
    char code;
    const char* text;
};

constexpr BuiltinType kBuiltinTypes[] = {
    {'v', "void"},        {'w', "wchar_t"},
    {'b', "bool"},        {'c', "char"},
    {'a', "signed char"}, {'h', "unsigned char"},
    {'s', "short"},       {'t', "unsigned short"},
    {'i', "int"},         {'j', "unsigned int"},
    {'l', "long"},        {'m', "unsigned long"},
    {'x', "long long"},   {'y', "unsigned long long"},
    {'n', "__int128"},    {'o', "unsigned __int128"},
    {'f', "float"},       {'d', "double"},
    {'e', "long double"}, {'g', "__float128"},
    {'z', "..."},
};

struct StandardName {
    char code;
    const char* text;
};

// The abbreviations after 'S' that name parts of the standard library.
constexpr StandardName kStandardNames[] = {
    {'t', "std"},
    {'a', "std::allocator"},
    {'b', "std::basic_string"},
    {'s', "std::basic_string<char, std::char_traits<char>, std::allocator<char> >"},
    {'i', "std::basic_istream<char, std::char_traits<char> >"},
    {'o', "std::basic_ostream<char, std::char_traits<char> >"},
    {'d', "std::basic_iostream<char, std::char_traits<char> >"},
};

class Reader {
public:
    explicit Reader(const char* name) : m_at(name) {}

    bool Run() {
        if (!Take('_') || !Take('Z') || !Encoding(true))
            return false;
        if (*m_at != '\0' && !CloneSuffixes())
            return false;
        return m_ok && *m_at == '\0';
    }

    const char* Text() {
        m_out[m_length] = '\0';
        return m_out;
    }

private:
    // Input.
    char Peek(std::size_t ahead = 0) const {
        for (std::size_t i = 0; i < ahead; ++i) {
            if (m_at[i] == '\0')
                return '\0';
        }
        return m_at[ahead];
    }
    bool Take(char c) {
        if (*m_at != c)
            return false;
        ++m_at;
        return true;
    }
    bool Fail() {
        m_ok = false;
        return false;
    }
    bool Number(std::size_t& value) {
        if (*m_at < '0' || *m_at > '9')
            return false;
        value = 0;
        while (*m_at >= '0' && *m_at <= '9') {
            value = value * 10 + static_cast<std::size_t>(*m_at - '0');
            if (value > kOutputSize)
                return Fail();
            ++m_at;
        }
        return true;
    }

    // Output.
    void Put(const char* text, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            if (m_length + 1 >= kOutputSize) {
                m_ok = false;
                return;
            }
            m_out[m_length++] = text[i];
        }
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    char Last() const { return m_length == 0 ? '\0' : m_out[m_length - 1]; }

    // Substitutions and template arguments: copies of output text.
    bool Keep(std::size_t from, Piece& piece) {
        std::size_t length = m_length - from;
        if (m_stored + length > kStoreSize)
            return Fail();
        std::memcpy(m_store + m_stored, m_out + from, length);
        piece = Piece{m_stored, length, m_reference};
        m_stored += length;
        return true;
    }
    // A substitution of the output's [from, cut) and [resume, end) with a
    // space between: a function type, written without the pointer or
    // reference mark that the output holds between the two.
    bool AddSubstitutionAround(std::size_t from, std::size_t cut, std::size_t resume) {
        std::size_t length = (cut - from) + 1 + (m_length - resume);
        if (m_pieceCount >= kMaxPieces || m_stored + length > kStoreSize)
            return Fail();
        char* at = m_store + m_stored;
        std::memcpy(at, m_out + from, cut - from);
        at[cut - from] = ' ';
        std::memcpy(at + (cut - from) + 1, m_out + resume, m_length - resume);
        m_pieces[m_pieceCount++] = Piece{m_stored, length, Reference::None};
        m_stored += length;
        return true;
    }
    bool AddSubstitution(std::size_t from) {
        if (m_pieceCount >= kMaxPieces)
            return Fail();
        return Keep(from, m_pieces[m_pieceCount++]);
    }
    void PutPiece(const Piece& piece) {
        Put(m_store + piece.start, piece.length);
        m_reference = piece.reference;
    }

    // <encoding> ::= <name> [<bare-function-type>]. The return type of a
    // template function is printed before its name, but in the encoding of a
    // local entity's function, where it is left out.
    bool Encoding(bool outermost) {
        Depth depth(*this);
        if (!m_ok)
            return false;
        std::size_t nameStart = m_length;
        NameInfo info;
        if (!Name(info))
            return false;
        if (Peek() == '\0' || Peek() == 'E' || Peek() == '.')
            return true;
        if (info.templated && !info.noReturnType) {
            std::size_t typeStart = m_length;
            if (!Type())
                return false;
            if (outermost) {
                Put(" ");
                std::rotate(m_out + nameStart, m_out + typeStart, m_out + m_length);
            } else {
                m_length = typeStart;
            }
        }
        if (!Parameters())
            return false;
        if (info.qualifiers[0] != '\0')
            Put(info.qualifiers);
        return m_ok;
    }

    // The parameter types up to the end of the encoding: "(...)".
    bool Parameters() {
        Put("(");
        if (Peek() == 'v' && (Peek(1) == '\0' || Peek(1) == 'E' || Peek(1) == '.')) {
            ++m_at;
        } else {
            bool first = true;
            while (Peek() != '\0' && Peek() != 'E' && Peek() != '.') {
                if (!first)
                    Put(", ");
                first = false;
                if (!Type())
                    return false;
            }
        }
        Put(")");
        return m_ok;
    }

    struct NameInfo {
        bool templated = false;     // the name ends in template arguments
        bool noReturnType = false;  // a constructor, destructor or conversion
        char qualifiers[24] = {};   // " const", " volatile", " &", ...
    };

    // <name>: nested, local, unscoped or substituted, with template arguments.
    bool Name(NameInfo& info) {
        if (Peek() == 'N')
            return Nested(info, false);
        if (Peek() == 'Z')
            return Local(info);
        std::size_t start = m_length;
        if (Peek() == 'S' && Peek(1) != 't') {
            if (!Substitution())
                return false;
            if (Peek() != 'I')
                return Fail();
            info.templated = true;
            return TemplateArguments(true);
        }
        if (Peek() == 'S' && Peek(1) == 't') {
            m_at += 2;
            Put("std::");
        }
        if (!UnqualifiedName(info))
            return false;
        if (Peek() == 'I') {
            if (!AddSubstitution(start))
                return false;
            info.templated = true;
            return TemplateArguments(true);
        }
        return m_ok;
    }

    // Z <encoding> E <entity name> [<discriminator>]
    bool Local(NameInfo& info) {
        ++m_at;
        if (!Encoding(false) || !Take('E'))
            return Fail();
        Put("::");
        if (Take('s')) {
            Put("string literal");
        } else {
            // The qualifiers and template arguments of the entity are what
            // the encoding that holds this name prints after it.
            if (!Name(info))
                return false;
        }
        return Discriminator();
    }

    bool Discriminator() {
        if (!Take('_'))
            return true;
        if (Take('_')) {
            std::size_t ignored = 0;
            return Number(ignored) && Take('_') ? true : Fail();
        }
        std::size_t ignored = 0;
        return Number(ignored) ? true : Fail();
    }

    // N [<CV-qualifiers>] [<ref-qualifier>] <prefix> <unqualified-name> E
    bool Nested(NameInfo& info, bool isType) {
        ++m_at;
        std::size_t qualifiers = 0;
        auto addQualifier = [&](const char* text) {
            std::size_t length = std::strlen(text);
            if (qualifiers + length < sizeof info.qualifiers) {
                std::memcpy(info.qualifiers + qualifiers, text, length + 1);
                qualifiers += length;
            }
        };
        bool restricted = Take('r');
        bool isVolatile = Take('V');
        bool isConst = Take('K');
        if (isConst)
            addQualifier(" const");
        if (isVolatile)
            addQualifier(" volatile");
        if (restricted)
            addQualifier(" restrict");
        if (Take('R'))
            addQualifier(" &");
        else if (Take('O'))
            addQualifier(" &&");

        std::size_t start = m_length;
        bool first = true;
        // The last source name of this name, which a constructor or
        // destructor repeats (template arguments read since hold others).
        Piece component = m_lastSourceName;
        while (m_ok && !Take('E')) {
            info.templated = false;
            if (Peek() == 'I') {
                if (first)
                    return Fail();
                if (!TemplateArguments(!isType))
                    return false;
                info.templated = true;
            } else {
                if (!first)
                    Put("::");
                if (Peek() == 'S' && Peek(1) == 't') {
                    // Not a substitution of its own.
                    m_at += 2;
                    Put("std");
                    first = false;
                    continue;
                }
                if (Peek() == 'S') {
                    if (!Substitution())
                        return false;
                    first = false;
                    continue;
                } else if (Peek() == 'T') {
                    if (!TemplateParameter())
                        return false;
                } else {
                    m_lastSourceName = component;
                    if (!UnqualifiedName(info))
                        return false;
                    component = m_lastSourceName;
                }
            }
            first = false;
            // Every prefix is a substitution; the whole name is one only as a type.
            if (Peek() != 'E' || isType) {
                if (!AddSubstitution(start))
                    return false;
            }
        }
        if (isType && info.templated)
            info.templated = false;
        return m_ok;
    }

    // A source name, constructor, destructor, operator, lambda or unnamed type.
    bool UnqualifiedName(NameInfo& info) {
        info.noReturnType = false;
        Take('L');  // internal linkage
        char c = Peek();
        if (c >= '0' && c <= '9')
            return SourceName() && AbiTags();
        if (c == 'C' && Peek(1) >= '1' && Peek(1) <= '5') {
            m_at += 2;
            info.noReturnType = true;
            PutPiece(m_lastSourceName);
            return m_ok;
        }
        if (c == 'D' && Peek(1) >= '0' && Peek(1) <= '5') {
            m_at += 2;
            info.noReturnType = true;
            Put("~");
            PutPiece(m_lastSourceName);
            return m_ok;
        }
        if (c == 'U' && Peek(1) == 'l')
            return Lambda();
        if (c == 'U' && Peek(1) == 't') {
            m_at += 2;
            std::size_t number = 0;
            bool counted = Number(number);
            if (!Take('_'))
                return Fail();
            Put("{unnamed type#");
            PutCount(counted ? number + 2 : 1);
            Put("}");
            return m_ok;
        }
        if (c == 'c' && Peek(1) == 'v') {
            m_at += 2;
            info.noReturnType = true;
            Put("operator ");
            return Type();
        }
        if (c == 'l' && Peek(1) == 'i') {
            m_at += 2;
            Put("operator\"\" ");
            return SourceName();
        }
        for (const Operator& op : kOperators) {
            if (c == op.code[0] && Peek(1) == op.code[1]) {
                m_at += 2;
                Put("operator");
                Put(op.text);
                return m_ok;
            }
        }
        return Fail();
    }

    void PutCount(std::size_t number) {
        char digits[24];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0 && count < sizeof digits);
        while (count > 0)
            Put(&digits[--count], 1);
    }

    // <length> <identifier>; the anonymous namespace by its compiler name.
    bool SourceName() {
        std::size_t length = 0;
        if (!Number(length))
            return Fail();
        for (std::size_t i = 0; i < length; ++i) {
            if (m_at[i] == '\0')
                return Fail();
        }
        std::size_t start = m_length;
        static constexpr char kAnonymous[] = "_GLOBAL__N";
        if (length >= sizeof kAnonymous - 1 && std::strncmp(m_at, kAnonymous, sizeof kAnonymous - 1) == 0)
            Put("(anonymous namespace)");
        else
            Put(m_at, length);
        m_at += length;
        return Keep(start, m_lastSourceName);
    }

    // B <source-name>, printed "[abi:name]", any number of them.
    bool AbiTags() {
        while (Take('B')) {
            std::size_t length = 0;
            if (!Number(length))
                return Fail();
            for (std::size_t i = 0; i < length; ++i) {
                if (m_at[i] == '\0')
                    return Fail();
            }
            Put("[abi:");
            Put(m_at, length);
            Put("]");
            m_at += length;
        }
        return m_ok;
    }

    // Ul <parameter types> E [<number>] _
    bool Lambda() {
        m_at += 2;
        Put("{lambda(");
        if (Peek() == 'v' && Peek(1) == 'E') {
            ++m_at;
        } else {
            bool first = true;
            while (m_ok && Peek() != 'E') {
                if (!first)
                    Put(", ");
                first = false;
                if (!Type())
                    return false;
            }
        }
        if (!Take('E'))
            return Fail();
        std::size_t number = 0;
        bool counted = Number(number);
        if (!Take('_'))
            return Fail();
        Put(")#");
        PutCount(counted ? number + 2 : 1);
        Put("}");
        return m_ok;
    }

    // S_, S <seq-id> _, or a standard abbreviation.
    bool Substitution() {
        ++m_at;
        for (const StandardName& name : kStandardNames) {
            if (Peek() == name.code && name.code != 't') {
                ++m_at;
                Put(name.text);
                return m_ok;
            }
        }
        std::size_t index = 0;
        if (!Take('_')) {
            std::size_t value = 0;
            bool any = false;
            while ((Peek() >= '0' && Peek() <= '9') || (Peek() >= 'A' && Peek() <= 'Z')) {
                char c = *m_at++;
                value = value * 36 + static_cast<std::size_t>(c <= '9' ? c - '0' : c - 'A' + 10);
                any = true;
                if (value > kMaxPieces)
                    return Fail();
            }
            if (!any || !Take('_'))
                return Fail();
            index = value + 1;
        }
        if (index >= static_cast<std::size_t>(m_pieceCount))
            return Fail();
        PutPiece(m_pieces[index]);
        return m_ok;
    }

    // T_ or T <number> _: a template argument of the outermost name.
    bool TemplateParameter() {
        ++m_at;
        std::size_t index = 0;
        if (!Take('_')) {
            if (!Number(index) || !Take('_'))
                return Fail();
            ++index;
        }
        if (index >= static_cast<std::size_t>(m_argumentCount))
            return Fail();
        PutPiece(m_arguments[index]);
        return m_ok;
    }

    // I <template-arg>+ E, printed as "<a, b>". The arguments of the outermost
    // name are kept for the template parameters that refer to them.
    bool TemplateArguments(bool keep) {
        Depth depth(*this);
        ++m_at;
        if (Last() == '<')
            Put(" ");
        Put("<");
        if (keep)
            m_argumentCount = 0;
        bool first = true;
        while (m_ok && !Take('E')) {
            if (Peek() == '\0')
                return Fail();
            if (Peek() == 'J') {
                // A pack: its arguments, listed among the others.
                ++m_at;
                while (m_ok && !Take('E')) {
                    if (Peek() == '\0')
                        return Fail();
                    if (!first)
                        Put(", ");
                    first = false;
                    if (!TemplateArgument(false))
                        return false;
                }
                continue;
            }
            if (!first)
                Put(", ");
            first = false;
            if (!TemplateArgument(keep))
                return false;
        }
        if (Last() == '>')
            Put(" ");
        Put(">");
        return m_ok;
    }

    bool TemplateArgument(bool keep) {
        std::size_t start = m_length;
        if (Peek() == 'L') {
            if (!Literal())
                return false;
        } else if (!Type()) {
            return false;
        }
        if (keep && m_argumentCount < kMaxTemplateArguments)
            return Keep(start, m_arguments[m_argumentCount++]);
        return m_ok;
    }

    // L <builtin integer type> [n] <number> E, the truth values, and a value
    // of an enumeration, printed "(type)number".
    bool Literal() {
        ++m_at;
        if (Peek() == 'N' || (Peek() >= '0' && Peek() <= '9')) {
            Put("(");
            if (!Type())
                return false;
            Put(")");
            return Digits();
        }
        char type = *m_at++;
        if (type == 'b' && (Peek() == '0' || Peek() == '1') && Peek(1) == 'E') {
            Put(*m_at == '1' ? "true" : "false");
            m_at += 2;
            return m_ok;
        }
        if (type != 'i' && type != 'j' && type != 'l' && type != 'm' && type != 'x' && type != 'y')
            return Fail();
        if (!Digits())
            return false;
        static constexpr const char* kSuffixes[] = {"", "u", "l", "ul", "ll", "ull"};
        static constexpr char kTypes[] = "ijlmxy";
        Put(kSuffixes[std::strchr(kTypes, type) - kTypes]);
        return m_ok;
    }

    // [n] <number> E, printed as a signed decimal number.
    bool Digits() {
        if (Take('n'))
            Put("-");
        std::size_t start = m_length;
        while (Peek() >= '0' && Peek() <= '9')
            Put(m_at++, 1);
        if (m_length == start || !Take('E'))
            return Fail();
        return m_ok;
    }

    bool Type() {
        Depth depth(*this);
        if (!m_ok)
            return false;
        char c = Peek();
        m_reference = Reference::None;
        for (const BuiltinType& builtin : kBuiltinTypes) {
            if (c == builtin.code) {
                ++m_at;
                Put(builtin.text);
                return m_ok;
            }
        }
        std::size_t start = m_length;
        if (c == 'D') {
            static constexpr StandardName kDTypes[] = {
                {'n', "decltype(nullptr)"}, {'i', "char32_t"}, {'s', "char16_t"}, {'u', "char8_t"}};
            for (const StandardName& name : kDTypes) {
                if (Peek(1) == name.code) {
                    m_at += 2;
                    Put(name.text);
                    return m_ok;
                }
            }
            return Fail();
        }
        if (c == 'P' || c == 'R' || c == 'O') {
            ++m_at;
            const char* mark = c == 'P' ? "*" : c == 'R' ? "&" : "&&";
            Reference made = c == 'P' ? Reference::None : c == 'R' ? Reference::LValue : Reference::RValue;
            if (Peek() == 'F') {
                if (!FunctionType(mark))
                    return false;
            } else {
                if (!Type())
                    return false;
                if (c == 'P' || m_reference == Reference::None) {
                    Put(mark);
                } else if (c == 'R' && m_reference == Reference::RValue) {
                    // A reference to a reference is one: & to && is &.
                    if (Last() == '&')
                        --m_length;
                } else {
                    made = m_reference;
                }
            }
            m_reference = made;
            return AddSubstitution(start);
        }
        if (c == 'r' || c == 'V' || c == 'K') {
            bool restricted = Take('r');
            bool isVolatile = Take('V');
            bool isConst = Take('K');
            if (!Type())
                return false;
            // A qualified pointer to a function (the one type whose text
            // ends in ')') takes its qualifiers inside its parentheses,
            // "void (* const)()", which this reader does not write.
            if (Last() == ')')
                return Fail();
            m_reference = Reference::None;
            if (isConst)
                Put(" const");
            if (isVolatile)
                Put(" volatile");
            if (restricted)
                Put(" restrict");
            return AddSubstitution(start);
        }
        if (c == 'T') {
            if (!TemplateParameter())
                return false;
            if (Peek() == 'I') {
                if (!AddSubstitution(start) || !TemplateArguments(false))
                    return false;
                m_reference = Reference::None;
            }
            return AddSubstitution(start);
        }
        if (c == 'S' && Peek(1) != 't') {
            if (!Substitution())
                return false;
            if (Peek() != 'I')
                return m_ok;
            if (!TemplateArguments(false))
                return false;
            m_reference = Reference::None;
            return AddSubstitution(start);
        }
        bool read = ClassType(c, start);
        m_reference = Reference::None;
        return read;
    }

    // A function type, a local entity, or a class or enumeration: [St] source
    // name or nested name, with template arguments.
    bool ClassType(char c, std::size_t start) {
        if (c == 'F')
            return FunctionType("");
        NameInfo info;
        if (c == 'Z')
            return Local(info) && AddSubstitution(start);
        if (c == 'N')
            return Nested(info, true);
        if (c == 'S') {
            m_at += 2;
            Put("std::");
        }
        if (!(Peek() >= '0' && Peek() <= '9') || !SourceName() || !AbiTags())
            return Fail();
        if (!AddSubstitution(start))
            return false;
        if (Peek() == 'I')
            return TemplateArguments(false) && AddSubstitution(start);
        return m_ok;
    }

    // F <return type> <parameter types> E, printed "ret (mark)(params)" (the
    // function type itself, "ret (params)", is a substitution).
    bool FunctionType(const char* mark) {
        std::size_t start = m_length;
        ++m_at;
        if (!Type())
            return false;
        std::size_t cut = m_length;
        if (mark[0] != '\0') {
            Put(" (");
            Put(mark);
            Put(")");
        }
        std::size_t resume = m_length;
        if (!Parameters() || !Take('E'))
            return Fail();
        if (mark[0] == '\0') {
            // The bare function type: "ret (params)".
            if (m_length + 1 >= kOutputSize)
                return Fail();
            std::memmove(m_out + cut + 1, m_out + cut, m_length - cut);
            m_out[cut] = ' ';
            ++m_length;
            return AddSubstitution(start);
        }
        return AddSubstitutionAround(start, cut, resume);
    }

    // The compiler's copies of a function: ".cold", ".isra.0", ...
    bool CloneSuffixes() {
        while (Peek() == '.') {
            const char* begin = m_at++;
            while ((Peek() >= 'a' && Peek() <= 'z') || Peek() == '_')
                ++m_at;
            while (Peek() == '.' && Peek(1) >= '0' && Peek(1) <= '9') {
                ++m_at;
                while (Peek() >= '0' && Peek() <= '9')
                    ++m_at;
            }
            if (m_at == begin + 1)
                return Fail();
            Put(" [clone ");
            Put(begin, static_cast<std::size_t>(m_at - begin));
            Put("]");
        }
        return m_ok;
    }

    // Bounds the recursion of a damaged or hostile name.
    struct Depth {
        explicit Depth(Reader& reader) : m_reader(reader) {
            if (++m_reader.m_depth > kMaxDepth)
                m_reader.m_ok = false;
        }
        ~Depth() { --m_reader.m_depth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
        Reader& m_reader;
    };

    const char* m_at;
    bool m_ok = true;
    int m_depth = 0;
    char m_out[kOutputSize] = {};
    std::size_t m_length = 0;
    char m_store[kStoreSize] = {};
    std::size_t m_stored = 0;
    Piece m_pieces[kMaxPieces] = {};
    int m_pieceCount = 0;
    Piece m_arguments[kMaxTemplateArguments] = {};
    int m_argumentCount = 0;
    Piece m_lastSourceName = {0, 0, Reference::None};
    // What the type last read is; kept with each substitution.
    Reference m_reference = Reference::None;
};

}  // namespace

bool Demangle(const char* name, char* out, std::size_t size) {
    if (size == 0)
        return false;
    Reader reader(name);
    if (!reader.Run())
        return false;
    const char* text = reader.Text();
    std::size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

}  // namespace quibb
