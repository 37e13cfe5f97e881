// The regtool commands: query, set, delete, import and export settings
// registry keys and values.
#include "tools/regtool/RegTool.h"

#include "tools/regtool/KeyPath.h"
#include "tools/regtool/RegFile.h"

#include "platform/Registry.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace regtool {

namespace {

// Exit status for a command that was understood but failed. Fail returns it, so a handler can end
// with return Fail(...).
constexpr int kFailed = 1;
// Exit status for a malformed command line. It comes from UsageError, and also directly when
// ParseKeyArgument has already printed its message.
constexpr int kUsageError = 2;

// Printed to out, not err, for --help, -h and the help command, each of which then returns 0.
constexpr char kUsage[] =
    "Usage: regtool [--registry FILE] COMMAND ...\n"
    "\n"
    "  query KEY [VALUE]            show the values and subkeys of KEY, or one value\n"
    "  set KEY VALUE TYPE DATA...   store a value, creating KEY when missing; TYPE is\n"
    "                               sz, expand_sz, dword (decimal or 0x hex),\n"
    "                               binary (hex bytes) or multi_sz (one DATA per string)\n"
    "  delete KEY [VALUE]           delete a value, or KEY with everything below it\n"
    "  import FILE                  apply a registry text file, all or nothing\n"
    "  export KEY FILE              write KEY and everything below it to a text file\n"
    "\n"
    "KEY is a full path such as HKLM\\SOFTWARE\\Orvik Systems\\Tovra; the roots are\n"
    "HKLM, HKCU and HKCR or HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT.\n"
    "VALUE \"\" or @ names the default value. The registry file is --registry FILE,\n"
    "else $TOVRA_REGISTRY, else registry.db in the data root.\n";

// The reason behind a registry result, for error messages.
std::string Reason(std::uint32_t result) {
    // Turns platform result codes into short phrases. Codes not listed fall to "error N" with the
    // decimal number, e.g. 1234 gives "error 1234".
    switch (result) {
    case platform::kRegNotFound:
        return "not found";
    case platform::kRegAccessDenied:
        return "access denied, or the key has subkeys";
    case platform::kRegInvalidHandle:
        return "no such root";
    case platform::kRegInvalidParameter:
        return "invalid name, or data too large";
    // Names the registry file in use. It appends the platform's recorded failure text only when
    // that text is non-empty, so no dangling ": " is printed.
    case platform::kRegIoFailed: {
        const std::string why = platform::RegistryFileFailure();
        return "cannot read or write the registry file " + platform::RegistryFile() + (why.empty() ? "" : ": " + why);
    }
    case platform::kRegKeyDeleted:
        return "the key was deleted meanwhile";
    default:
        return "error " + std::to_string(result);
    }
}

// Writes one line prefixed "regtool: " to err and returns 1.
int Fail(std::ostream& err, const std::string& message) {
    err << "regtool: " << message << "\n";
    return kFailed;
}

// Like Fail but adds a pointer to --help and returns 2.
int UsageError(std::ostream& err, const std::string& message) {
    err << "regtool: " << message << " (see regtool --help)\n";
    return kUsageError;
}

// A value name given on the command line: "" and "@" name the default value.
const char* ValueName(const std::string& argument) { return argument == "@" ? "" : argument.c_str(); }

// ---- showing values ----

enum class Escaping { ControlsOnly, QuotesToo };

// Text with control characters (and, inside quotes, backslashes and quotes)
// escaped, so that a listing shows every name and string on one line as it is.
std::string Escape(std::string_view text, Escaping escaping) {
    // Works byte by byte. Bytes of 0x80 and above pass unchanged, so multibyte UTF-8 sequences
    // stay intact.
    std::string escaped;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Backslash and quote are escaped only in QuotesToo mode, so a quoted name cannot appear
        // to end early. In ControlsOnly mode they pass as they are.
        if (escaping == Escaping::QuotesToo && (c == '\\' || c == '"')) {
            escaped += '\\';
            escaped += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // Control bytes and DEL become four-character \xNN forms, e.g. newline 0x0A becomes
            // \x0a. This keeps each listing entry on one line.
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Adds the surrounding quotes to the QuotesToo escaping, e.g. a"b is shown as "a\"b".
std::string Quoted(std::string_view text) { return "\"" + Escape(text, Escaping::QuotesToo) + "\""; }

// Known types get their symbolic names. Any other type shows its number in hex, e.g. 0x20 gives
// type(0x20), and 24 bytes hold the longest 32-bit form.
std::string TypeName(std::uint32_t type) {
    switch (type) {
    case platform::REG_NONE:
        return "REG_NONE";
    case platform::REG_SZ:
        return "REG_SZ";
    case platform::REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case platform::REG_BINARY:
        return "REG_BINARY";
    case platform::REG_DWORD:
        return "REG_DWORD";
    case platform::REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    default: {
        char name[24];
        std::snprintf(name, sizeof name, "type(0x%x)", type);
        return name;
    }
    }
}

// Lowercase two-digit hex with single spaces between bytes, e.g. {0x01, 0xab} gives "01 ab". Empty
// data gives an empty string.
std::string HexBytes(const std::vector<std::uint8_t>& data) {
    std::string text;
    for (std::uint8_t byte : data) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        if (!text.empty())
            text += ' ';
        text += hex;
    }
    return text;
}

// Views the bytes as characters without copying them, so the string types can be searched for NUL
// terminators.
std::string DataText(const platform::RegValue& value) {
    const std::string_view bytes(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    const bool endsInNul = !bytes.empty() && bytes.back() == '\0';
    switch (value.type) {
    case platform::REG_SZ:
    case platform::REG_EXPAND_SZ:
        // A string is quoted only when its one NUL is the last byte. A missing terminator or an
        // embedded NUL falls back to hex, so nothing is hidden. E.g. "ab\0" shows "ab", but
        // "a\0b\0" shows 61 00 62 00.
        if (endsInNul && bytes.find('\0') == bytes.size() - 1)
            return Quoted(bytes.substr(0, bytes.size() - 1));
        return HexBytes(value.data);
    case platform::REG_DWORD:
        // Decodes exactly four bytes, little-endian: {0x10,0,0,0} shows 0x00000010 (16). The top
        // byte is cast before its shift so that shift is done as unsigned 32-bit rather than int.
        if (value.data.size() == 4) {
            const std::uint32_t number = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                         static_cast<std::uint32_t>(value.data[3]) << 24;
            char text[32];
            std::snprintf(text, sizeof text, "0x%08x (%u)", number, number);
            return text;
        }
        return HexBytes(value.data);
    case platform::REG_MULTI_SZ: {
        // Multi-string data is listed as strings only when it ends in NUL; otherwise it is shown
        // as hex.
        if (!endsInNul)
            return HexBytes(value.data);
        // Trailing NULs, the list terminator, are stripped first. Thus "a\0b\0\0" yields "a" "b",
        // and "\0\0" yields empty text.
        std::string_view rest = bytes;
        while (!rest.empty() && rest.back() == '\0')
            rest.remove_suffix(1);
        std::string text;
        // Splits at each remaining NUL, so an empty string keeps its place. E.g. "a\0\0b\0\0" is
        // stripped to "a\0\0b" and shows "a" "" "b".
        while (!rest.empty()) {
            const std::size_t end = rest.find('\0');
            text += (text.empty() ? "" : " ") + Quoted(rest.substr(0, end));
            // When no NUL is left, the last piece was the whole rest, and an empty view ends the
            // loop.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        return text;
    }
    default:
        return HexBytes(value.data);
    }
}

// One indented listing line: name (@ for the default value), type name, then data, e.g. @
// REG_DWORD 0x00000001 (1).
std::string ValueLine(const platform::RegValue& value) {
    const std::string name = value.name.empty() ? "@" : Quoted(value.name);
    return "    " + name + " " + TypeName(value.type) + " " + DataText(value);
}

// ---- key access ----

// A key handle closed when it goes out of scope.
class OpenKey {
public:
    // The handle stays 0 until Open or Create stores one, and the destructor closes only a nonzero
    // handle.
    OpenKey() = default;
    ~OpenKey() {
        if (m_key != 0)
            platform::CloseRegKey(m_key);
    }
    // Copies are deleted so that one handle is never closed by two objects.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    // The platform call writes the handle straight into m_key. The result code goes back to the
    // caller to check before using Get.
    [[nodiscard]] std::uint32_t Open(platform::HKEY parent, const std::string& subkey, std::uint32_t access) {
        return platform::OpenRegKey(parent, subkey.c_str(), access, &m_key);
    }
    // Like Open but through CreateRegKey, passing nullptr for its last output argument.
    [[nodiscard]] std::uint32_t Create(platform::HKEY parent, const std::string& subkey, std::uint32_t access) {
        return platform::CreateRegKey(parent, subkey.c_str(), access, &m_key, nullptr);
    }
    platform::HKEY Get() const { return m_key; }

private:
    platform::HKEY m_key = 0;
};

// Prints the usage error itself on failure, so callers only return kUsageError without printing
// again.
std::optional<KeyPath> ParseKeyArgument(const std::string& argument, std::ostream& err) {
    std::optional<KeyPath> path = ParseKeyPath(argument);
    if (!path)
        UsageError(err, "not a key path (it must start with HKLM, HKCU or HKCR): " + Quoted(argument));
    return path;
}

// Asks for index 0, 1, 2 and so on until the platform reports no more items, which counts as
// success. Any other result is returned at once, with the values read so far left in the vector.
std::uint32_t ReadValues(platform::HKEY key, std::vector<platform::RegValue>* values) {
    for (std::uint32_t index = 0;; ++index) {
        platform::RegValue value;
        const std::uint32_t result = platform::ReadRegValueAt(key, index, &value);
        if (result == platform::kRegNoMoreItems)
            return platform::kRegSuccess;
        if (result != platform::kRegSuccess)
            return result;
        values->push_back(std::move(value));
    }
}

// Same index enumeration as ReadValues, for subkey names.
std::uint32_t ReadSubkeys(platform::HKEY key, std::vector<std::string>* names) {
    for (std::uint32_t index = 0;; ++index) {
        std::string name;
        const std::uint32_t result = platform::ReadRegKeyName(key, index, &name);
        if (result == platform::kRegNoMoreItems)
            return platform::kRegSuccess;
        if (result != platform::kRegSuccess)
            return result;
        names->push_back(std::move(name));
    }
}

// Appends the section of the key at path and those of every key below it, depth first.
std::uint32_t CollectTree(platform::HKEY key, const KeyPath& path, std::vector<RegFileKey>* sections) {
    // This key's section is appended before any child is visited, so the sections come out in
    // pre-order: each key before everything below it.
    RegFileKey section;
    section.path = path;
    std::vector<platform::RegValue> values;
    if (const std::uint32_t result = ReadValues(key, &values); result != platform::kRegSuccess)
        return result;
    for (platform::RegValue& value : values)
        section.values.push_back({0, std::move(value.name), false, value.type, std::move(value.data)});
    sections->push_back(std::move(section));

    // All subkey names are collected before any child is opened, so enumerating this key is not
    // interleaved with the recursion.
    std::vector<std::string> subkeys;
    if (const std::uint32_t result = ReadSubkeys(key, &subkeys); result != platform::kRegSuccess)
        return result;
    for (const std::string& name : subkeys) {
        // Each child handle is closed at the end of its loop pass, so at most one handle per tree
        // level is open at a time.
        OpenKey child;
        if (const std::uint32_t result = child.Open(key, name, platform::KEY_READ); result != platform::kRegSuccess)
            return result;
        // Recursion is as deep as the tree. The first failure anywhere ends the whole walk with
        // that code, leaving sections partly filled.
        if (const std::uint32_t result = CollectTree(child.Get(), path.Child(name), sections);
            result != platform::kRegSuccess)
            return result;
    }
    return platform::kRegSuccess;
}

// ---- value data from the command line ----

bool ParseDword(const std::string& text, std::uint32_t* number) {
    // Accepts decimal or 0x/0X hex. from_chars rejects a sign, spaces and anything above
    // 0xFFFFFFFF. E.g. "0x1F" gives 31, while "4294967296" fails.
    int base = 10;
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    // An empty argument, or "0x" alone, is rejected here.
    if (digits.empty())
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *number, base);
    // Leftover characters also fail, e.g. "12ab" in decimal stops at 'a'.
    return error == std::errc() && end == digits.data() + digits.size();
}

// Commas, spaces and colons are skipped as separators, so "01,ab", "01 ab" and "01ab" all give
// {0x01, 0xab}. Any other non-hex character fails before a byte is added.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>* bytes) {
    std::string digits;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == ':')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        digits += c;
    }
    // An odd digit count fails, e.g. "abc", and bytes is still untouched.
    if (digits.size() % 2 != 0)
        return false;
    // Each pair of digits becomes one byte. Only checked hex digits reach stoul, two at a time.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes->push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// Appends the characters and then a terminating NUL, the layout DataText expects for string types.
void AppendText(const std::string& text, std::vector<std::uint8_t>* bytes) {
    bytes->insert(bytes->end(), text.begin(), text.end());
    bytes->push_back(0);
}

// Builds the value's type and bytes from TYPE and the DATA arguments.
bool ParseValueData(const std::string& typeName, const std::vector<std::string>& data, platform::RegValue* value,
                    std::string* message) {
    // multi_sz takes any number of DATA arguments. Each string gets its own NUL, then one more NUL
    // ends the list. E.g. "a" "b" gives a\0b\0\0, and no arguments gives \0\0.
    if (typeName == "multi_sz") {
        value->type = platform::REG_MULTI_SZ;
        for (const std::string& text : data)
            AppendText(text, &value->data);
        if (data.empty())
            value->data.push_back(0);
        value->data.push_back(0);
        return true;
    }
    // Every other type needs exactly one DATA argument.
    if (data.size() != 1) {
        *message = "type " + typeName + " takes exactly one DATA argument";
        return false;
    }
    const std::string& text = data.front();
    if (typeName == "sz" || typeName == "expand_sz") {
        value->type = typeName == "sz" ? platform::REG_SZ : platform::REG_EXPAND_SZ;
        AppendText(text, &value->data);
        return true;
    }
    if (typeName == "dword") {
        std::uint32_t number = 0;
        if (!ParseDword(text, &number)) {
            *message = "not a 32-bit number: " + Quoted(text);
            return false;
        }
        value->type = platform::REG_DWORD;
        // Stored little-endian, e.g. 0x12345678 becomes 78 56 34 12, the order DataText decodes.
        value->data = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                       static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
        return true;
    }
    // An empty DATA string passes ParseHexBytes and gives a zero-length binary value.
    if (typeName == "binary") {
        value->type = platform::REG_BINARY;
        if (!ParseHexBytes(text, &value->data)) {
            *message = "not hex bytes: " + Quoted(text);
            return false;
        }
        return true;
    }
    *message = "unknown type " + Quoted(typeName) + " (sz, expand_sz, dword, binary or multi_sz)";
    return false;
}

// ---- files ----

bool ReadFile(const std::string& path, std::string* contents) {
    // Binary mode, so UTF-16 bytes and carriage returns reach ParseRegFile unchanged.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // Reads to the end of the stream. Reaching the end is not a failure; only a bad stream is.
    contents->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Writes the whole text to a temporary file beside path and renames it into
// place, so that path is either untouched or complete.
bool WriteFileWhole(const std::string& path, const std::string& text, std::string* error) {
    // mkstemp replaces the six X's with a unique suffix and creates the file. The temporary
    // therefore sits in the same directory as path, which rename needs.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        *error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    // Loops over partial writes and retries a write interrupted by a signal. An error or zero
    // result stops the loop with written short.
    while (written < text.size()) {
        const ssize_t count = write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    // fsync runs only after a full write, so the data is on disk before the name points to it.
    const bool complete = written == text.size() && fsync(descriptor) == 0;
    // errno is saved before close, which may change it, so the message can show the write or fsync
    // error.
    const int saved = errno;
    const bool closed = close(descriptor) == 0;
    // Rename happens only after a complete write and a successful close. On any failure the
    // temporary file is removed and path keeps its old contents. The message uses the rename's
    // errno when writing and closing succeeded, and the saved one otherwise.
    if (!complete || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(complete && closed ? errno : saved);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// ---- commands ----

int Query(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty() || arguments.size() > 2)
        return UsageError(err, "query takes KEY [VALUE]");
    const std::optional<KeyPath> path = ParseKeyArgument(arguments[0], err);
    if (!path)
        return kUsageError;
    OpenKey key;
    if (const std::uint32_t result = key.Open(path->root, path->subkey, platform::KEY_READ);
        result != platform::kRegSuccess)
        return Fail(err, "cannot open key " + path->FullName() + ": " + Reason(result));
    // With a VALUE argument, only that value is printed, in the listing's line form.
    if (arguments.size() == 2) {
        platform::RegValue value;
        if (const std::uint32_t result = platform::ReadRegValue(key.Get(), ValueName(arguments[1]), &value);
            result != platform::kRegSuccess)
            return Fail(err, "cannot read value " + Quoted(arguments[1]) + ": " + Reason(result));
        out << ValueLine(value) << "\n";
        return 0;
    }
    std::vector<platform::RegValue> values;
    std::vector<std::string> subkeys;
    // Subkeys are read only when the values were read, so one failure message covers both.
    std::uint32_t result = ReadValues(key.Get(), &values);
    if (result == platform::kRegSuccess)
        result = ReadSubkeys(key.Get(), &subkeys);
    if (result != platform::kRegSuccess)
        return Fail(err, "cannot list key " + path->FullName() + ": " + Reason(result));
    // Listing layout: the key path, then indented values, then indented subkey names each followed
    // by a backslash.
    out << Escape(path->FullName(), Escaping::ControlsOnly) << "\n";
    for (const platform::RegValue& value : values)
        out << ValueLine(value) << "\n";
    for (const std::string& name : subkeys)
        out << "    " << Escape(name, Escaping::ControlsOnly) << "\\\n";
    return 0;
}

int Set(const std::vector<std::string>& arguments, std::ostream& err) {
    if (arguments.size() < 3)
        return UsageError(err, "set takes KEY VALUE TYPE DATA...");
    const std::optional<KeyPath> path = ParseKeyArgument(arguments[0], err);
    if (!path)
        return kUsageError;
    platform::RegValue value;
    std::string message;
    if (!ParseValueData(arguments[2], std::vector<std::string>(arguments.begin() + 3, arguments.end()), &value,
                        &message))
        return UsageError(err, message);

    // Creating the key and writing the value happen inside one transaction, and Commit is reached
    // only when both succeeded.
    platform::RegistryTransaction transaction;
    std::uint32_t result = transaction.Begin();
    OpenKey key;
    if (result == platform::kRegSuccess)
        result = key.Create(path->root, path->subkey, platform::KEY_WRITE);
    if (result != platform::kRegSuccess)
        return Fail(err, "cannot create key " + path->FullName() + ": " + Reason(result));
    // ValueName maps "@" to "", so both "@" and "" set the default value.
    result = platform::SetRegValue(key.Get(), ValueName(arguments[1]), value.type, value.data.data(),
                                   static_cast<std::uint32_t>(value.data.size()));
    if (result == platform::kRegSuccess)
        result = transaction.Commit();
    if (result != platform::kRegSuccess)
        return Fail(err, "cannot set value " + Quoted(arguments[1]) + ": " + Reason(result));
    return 0;
}

int Delete(const std::vector<std::string>& arguments, std::ostream& err) {
    if (arguments.empty() || arguments.size() > 2)
        return UsageError(err, "delete takes KEY [VALUE]");
    const std::optional<KeyPath> path = ParseKeyArgument(arguments[0], err);
    if (!path)
        return kUsageError;
    // With VALUE, only that value is removed; the key itself must already exist.
    if (arguments.size() == 2) {
        OpenKey key;
        std::uint32_t result = key.Open(path->root, path->subkey, platform::KEY_WRITE);
        if (result != platform::kRegSuccess)
            return Fail(err, "cannot open key " + path->FullName() + ": " + Reason(result));
        result = platform::DeleteRegValue(key.Get(), ValueName(arguments[1]));
        if (result != platform::kRegSuccess)
            return Fail(err, "cannot delete value " + Quoted(arguments[1]) + ": " + Reason(result));
        return 0;
    }
    // An empty subkey means the path names a root itself, which is refused before any platform
    // call.
    if (path->subkey.empty())
        return Fail(err, "a root key cannot be deleted");
    // Removes the key together with everything below it.
    if (const std::uint32_t result = platform::DeleteRegTree(path->root, path->subkey.c_str());
        result != platform::kRegSuccess)
        return Fail(err, "cannot delete key " + path->FullName() + ": " + Reason(result));
    return 0;
}

int Export(const std::vector<std::string>& arguments, std::ostream& err) {
    if (arguments.size() != 2)
        return UsageError(err, "export takes KEY FILE");
    const std::optional<KeyPath> path = ParseKeyArgument(arguments[0], err);
    if (!path)
        return kUsageError;
    std::vector<RegFileKey> sections;
    {
        // Read the whole tree as one snapshot; nothing is changed.
        platform::RegistryTransaction snapshot;
        // The snapshot is never committed. key is declared after it, so the key closes first when
        // the block ends, before the file is written.
        std::uint32_t result = snapshot.Begin();
        OpenKey key;
        if (result == platform::kRegSuccess)
            result = key.Open(path->root, path->subkey, platform::KEY_READ);
        if (result != platform::kRegSuccess)
            return Fail(err, "cannot open key " + path->FullName() + ": " + Reason(result));
        // Sections come out with each key before those below it, starting with the exported key.
        result = CollectTree(key.Get(), *path, &sections);
        if (result != platform::kRegSuccess)
            return Fail(err, "cannot read key " + path->FullName() + ": " + Reason(result));
    }
    std::string text;
    std::string message;
    // Formatting and writing share one message. A name with a line break fails before any file is
    // created.
    if (!WriteRegFile(sections, &text, &message) || !WriteFileWhole(arguments[1], text, &message))
        return Fail(err, message);
    return 0;
}

// Applies one key section of an import file; returns the failure message, or "" on success.
std::string ApplySection(const RegFileKey& section, const std::string& file) {
    // Messages start with file:line: using the section's line, and value errors use the value's
    // own line.
    const std::string where = file + ":" + std::to_string(section.line) + ": ";
    // Deleting a key that is absent counts as success, so a file that removes keys can be imported
    // again.
    if (section.remove) {
        if (section.path.subkey.empty())
            return where + "a root key cannot be deleted";
        const std::uint32_t result = platform::DeleteRegTree(section.path.root, section.path.subkey.c_str());
        if (result != platform::kRegSuccess && result != platform::kRegNotFound)
            return where + "cannot delete key " + section.path.FullName() + ": " + Reason(result);
        return "";
    }
    OpenKey key;
    // Full access, because the same handle both sets and deletes values.
    if (const std::uint32_t result = key.Create(section.path.root, section.path.subkey, platform::KEY_ALL_ACCESS);
        result != platform::kRegSuccess)
        return where + "cannot create key " + section.path.FullName() + ": " + Reason(result);
    for (const RegFileValue& value : section.values) {
        const std::string at = file + ":" + std::to_string(value.line) + ": ";
        if (value.remove) {
            const std::uint32_t result = platform::DeleteRegValue(key.Get(), value.name.c_str());
            // As with keys, removing a value that is absent is not an error.
            if (result != platform::kRegSuccess && result != platform::kRegNotFound)
                return at + "cannot delete value " + Quoted(value.name) + ": " + Reason(result);
            continue;
        }
        const std::uint32_t result = platform::SetRegValue(key.Get(), value.name.c_str(), value.type, value.data.data(),
                                                           static_cast<std::uint32_t>(value.data.size()));
        if (result != platform::kRegSuccess)
            return at + "cannot set value " + Quoted(value.name) + ": " + Reason(result);
    }
    return "";
}

int Import(const std::vector<std::string>& arguments, std::ostream& err) {
    if (arguments.size() != 1)
        return UsageError(err, "import takes FILE");
    const std::string& file = arguments[0];
    std::string contents;
    // errno from the failed open or read is reported.
    if (!ReadFile(file, &contents))
        return Fail(err, "cannot read " + file + ": " + std::strerror(errno));
    std::vector<RegFileKey> sections;
    RegFileError error;
    // The whole file is parsed before the registry is touched, so a syntax error changes nothing.
    if (!ParseRegFile(contents, &sections, &error))
        return Fail(err, file + ":" + std::to_string(error.line) + ": " + error.message);

    // All sections run inside one transaction. The first failing section returns before Commit is
    // reached.
    platform::RegistryTransaction transaction;
    if (const std::uint32_t result = transaction.Begin(); result != platform::kRegSuccess)
        return Fail(err, "cannot import " + file + ": " + Reason(result));
    // Sections are applied in file order, so a later section can recreate a key an earlier one
    // deleted.
    for (const RegFileKey& section : sections) {
        if (std::string message = ApplySection(section, file); !message.empty())
            return Fail(err, message);
    }
    if (const std::uint32_t result = transaction.Commit(); result != platform::kRegSuccess)
        return Fail(err, "cannot import " + file + ": " + Reason(result));
    return 0;
}

}  // namespace

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::size_t next = 0;
    std::string registry;
    // Options are read only while arguments start with "-"; the first argument that does not is
    // the command.
    while (next < arguments.size() && arguments[next].starts_with("-")) {
        const std::string& option = arguments[next++];
        if (option == "--help" || option == "-h") {
            out << kUsage;
            return 0;
        }
        // "--registry FILE" takes the next argument. If it is the last argument, the check falls
        // through to "unknown option".
        if (option == "--registry" && next < arguments.size()) {
            registry = arguments[next++];
            continue;
        }
        // An empty "--registry=" leaves registry empty, so no file is set and the platform's own
        // choice applies.
        if (option.starts_with("--registry=")) {
            registry = option.substr(std::strlen("--registry="));
            continue;
        }
        return UsageError(err, "unknown option " + Quoted(option));
    }
    if (next == arguments.size())
        return UsageError(err, "no command given");
    // The registry file is set before any command runs, so every later platform call uses it.
    if (!registry.empty())
        platform::SetRegistryFile(registry);

    const std::string& command = arguments[next];
    // Arguments after the command name, handed to that command's handler.
    const std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(next) + 1, arguments.end());
    if (command == "query")
        return Query(rest, out, err);
    if (command == "set")
        return Set(rest, err);
    if (command == "delete")
        return Delete(rest, err);
    if (command == "import")
        return Import(rest, err);
    if (command == "export")
        return Export(rest, err);
    if (command == "help") {
        out << kUsage;
        return 0;
    }
    return UsageError(err, "unknown command " + Quoted(command));
}

}  // namespace regtool
