// The registry text format: every value type written and read back exactly,
// the forms other writers use, and the lines that are refused.
#include "tools/regtool/RegFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace regtool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a value that is not a deletion, giving the leading field 0; the round-trip test below
// never compares that field, only name, deletion flag, type and data.
RegFileValue Value(std::string name, std::uint32_t type, Bytes data) {
    return RegFileValue{0, std::move(name), false, type, std::move(data)};
}

// Each value is chosen to be awkward to write: the empty name beside one literally called "@",
// quotes and backslashes, strings with no final NUL, with inner NULs or with a line break, a
// two-byte dword, 100 binary bytes that must wrap, an unknown type number and a deletion. All must
// parse back unchanged.
TEST(RegFile, EveryValueRoundTrips) {
    RegFileKey key;
    // ParseKeyPath returns an optional; dereferencing it relies on the short root form being
    // accepted, as KeyPaths shows.
    key.path = *ParseKeyPath("HKLM\\SOFTWARE\\Orvik Systems\\Tovra");
    key.values = {
        Value("", platform::REG_SZ, {'d', 0}),
        Value("@", platform::REG_SZ, {'a', 't', 0}),
        Value("quote\"back\\slash", platform::REG_SZ, {'"', '\\', 0}),
        Value("empty sz", platform::REG_SZ, {0}),
        Value("sz without nul", platform::REG_SZ, {'a', 'b'}),
        Value("sz inner nul", platform::REG_SZ, {'a', 0, 'b', 0}),
        Value("sz line break", platform::REG_SZ, {'a', '\n', 'b', 0}),
        Value("sz nothing", platform::REG_SZ, {}),
        Value("dword", platform::REG_DWORD, {0xa4, 0x1f, 0, 0x80}),
        Value("short dword", platform::REG_DWORD, {1, 2}),
        Value("binary", platform::REG_BINARY, Bytes(100, 0xab)),
        Value("empty binary", platform::REG_BINARY, {}),
        Value("expand", platform::REG_EXPAND_SZ, {'%', 'A', '%', 0}),
        Value("multi", platform::REG_MULTI_SZ, {'a', 0, 'b', 0, 0}),
        Value("none", platform::REG_NONE, {1}),
        Value("odd type", 0xfedcba98, {9, 8}),
        Value("tab\tand ;semicolon=", platform::REG_SZ, {'=', ';', '[', 0}),
        RegFileValue{0, "deleted", true, platform::REG_NONE, {}},
    };
    // A removed key checks the [-...] form, and a bare root checks a section with nothing after
    // the root.
    RegFileKey removed;
    removed.path = *ParseKeyPath("HKCU\\Old");
    removed.remove = true;
    RegFileKey root;
    root.path = *ParseKeyPath("HKCR");
    const std::vector<RegFileKey> keys = {key, removed, root};

    std::string text;
    std::string error;
    // The empty name is written as @ while the value named "@" stays quoted, so the two remain
    // distinct; HKLM is written out as its long root name.
    ASSERT_TRUE(WriteRegFile(keys, &text, &error)) << error;
    EXPECT_TRUE(text.starts_with(
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvik Systems\\Tovra]\n@=\"d\"\n\"@\"=\"at\"\n"))
        << text;
    // Dword bytes are read little-endian: {0xa4, 0x1f, 0, 0x80} is 0x80001fa4, written as eight
    // lowercase hex digits.
    EXPECT_NE(std::string::npos, text.find("\"dword\"=dword:80001fa4\n"));
    // A type with no name of its own is written as hex(TYPE), with the type number in hex.
    EXPECT_NE(std::string::npos, text.find("\"odd type\"=hex(fedcba98):09,08\n"));
    EXPECT_NE(std::string::npos, text.find("\"deleted\"=-\n")) << "a deletion stays a deletion";
    EXPECT_NE(std::string::npos, text.find("\n[-HKEY_CURRENT_USER\\Old]\n"));
    // Every line, including the wrapped 100-byte binary value, must fit in 80 characters; end -
    // start is the length without the newline. Text after the last newline is not checked.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << "long line at " << start;

    std::vector<RegFileKey> parsed;
    RegFileError parseError;
    // Keys and values must come back in the order written, because they are compared index by
    // index.
    ASSERT_TRUE(ParseRegFile(text, &parsed, &parseError)) << parseError.line << ": " << parseError.message;
    ASSERT_EQ(keys.size(), parsed.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        EXPECT_EQ(keys[k].path.FullName(), parsed[k].path.FullName());
        EXPECT_EQ(keys[k].remove, parsed[k].remove);
        ASSERT_EQ(keys[k].values.size(), parsed[k].values.size());
        for (std::size_t v = 0; v < keys[k].values.size(); ++v) {
            SCOPED_TRACE(keys[k].values[v].name);
            EXPECT_EQ(keys[k].values[v].name, parsed[k].values[v].name);
            EXPECT_EQ(keys[k].values[v].remove, parsed[k].values[v].remove);
            EXPECT_EQ(keys[k].values[v].type, parsed[k].values[v].type);
            EXPECT_EQ(keys[k].values[v].data, parsed[k].values[v].data);
        }
    }
}

// The same text as UTF-8 and as UTF-16LE must parse to the same keys, line numbers and bytes.
TEST(RegFile, ReadsOtherWritersForms) {
    // UTF-16LE with a byte-order mark and CR LF line ends, comments, blank
    // lines, spaces around continuations, deletions and short root names.
    const std::string utf8 =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[hkcu\\Software\\Caf\xc3\xa9]\r\n"
        "\"Old\"=-\r\n"
        "\"List\"=hex(7):61,00,\\\r\n"
        "    62,00,00\r\n"
        "\"Word\"=dword:7\r\n"
        "\"Name\" = \"x\"\r\n"
        "[-HKEY_LOCAL_MACHINE\\Gone]\r\n";
    // FF FE is the UTF-16LE byte-order mark that starts the second form.
    std::string utf16 = "\xFF\xFE";
    // Encode the UTF-8 text as UTF-16LE (it holds only one non-ASCII character, U+00E9).
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // 0xC3 is the lead byte of the only two-byte character; it becomes E9 00, and ++i skips
        // its second byte.
        if (static_cast<unsigned char>(utf8[i]) == 0xC3) {
            utf16 += '\xE9';
            utf16 += '\0';
            ++i;
            continue;
        }
        utf16 += utf8[i];
        utf16 += '\0';
    }
    for (const std::string& text : {utf8, utf16}) {
        std::vector<RegFileKey> keys;
        RegFileError error;
        ASSERT_TRUE(ParseRegFile(text, &keys, &error)) << error.line << ": " << error.message;
        ASSERT_EQ(2u, keys.size());
        // The lowercase root is expanded, and the name comes back as UTF-8 even when read from
        // UTF-16.
        EXPECT_EQ("HKEY_CURRENT_USER\\Software\\Caf\xc3\xa9", keys[0].path.FullName());
        EXPECT_EQ(4, keys[0].line);
        ASSERT_EQ(4u, keys[0].values.size());
        EXPECT_TRUE(keys[0].values[0].remove);
        // The backslash continuation joins the hex bytes across two lines, and hex(7) is read as
        // REG_MULTI_SZ.
        EXPECT_EQ((Bytes{'a', 0, 'b', 0, 0}), keys[0].values[1].data);
        EXPECT_EQ(platform::REG_MULTI_SZ, keys[0].values[1].type);
        EXPECT_EQ((Bytes{7, 0, 0, 0}), keys[0].values[2].data);
        EXPECT_EQ(8, keys[0].values[2].line);
        // Spaces around = are accepted, and a string gains a terminating NUL.
        EXPECT_EQ((Bytes{'x', 0}), keys[0].values[3].data);
        EXPECT_TRUE(keys[1].remove);
        EXPECT_EQ("HKEY_LOCAL_MACHINE\\Gone", keys[1].path.FullName());
    }
}

TEST(RegFile, RefusedLines) {
    const std::string header = "Windows Registry Editor Version 5.00\n";
    struct Case {
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n", 1},
        {"", 1},
        {header + "\"v\"=dword:1\n", 2},                     // value before any key
        {header + "[HKEY_LOCAL_MACHINE\\A\n", 2},            // no closing bracket
        {header + "[HKEY_NOWHERE\\A]\n", 2},                 // unknown root
        {header + "[HKLM\\A]\n\"v\"=dword:123456789\n", 3},  // nine digits
        {header + "[HKLM\\A]\n\"v\"=dword:xyz\n", 3},
        {header + "[HKLM\\A]\n\"v\"=hex:1,2,300\n", 3},
        {header + "[HKLM\\A]\n\"v\"=hex:01,,02\n", 3},
        {header + "[HKLM\\A]\n\"v\"=hex(g):01\n", 3},
        {header + "[HKLM\\A]\n\"v\"=hex(1ffffffff):01\n", 3},
        {header + "[HKLM\\A]\n\"v\"=\"open\n", 3},
        {header + "[HKLM\\A]\n\"v\"=\"bad \\n escape\"\n", 3},
        {header + "[HKLM\\A]\n\"v\"=\"x\" trailing\n", 3},
        {header + "[HKLM\\A]\n\"v\"=qword:1\n", 3},
        {header + "[HKLM\\A]\n\"v\" dword:1\n", 3},
        {header + "[HKLM\\A]\nv=dword:1\n", 3},
        {header + "[-HKLM\\A]\n\"v\"=dword:1\n", 3},  // value of a deleted key
        {header + "[HKLM\\A]\n\n\"ok\"=dword:1\n\"v\"=hex:01,\\\n  zz\n", 5},
        {header + "[HKLM\\A]\n\"ok\"=dword:1\n" + std::string("[HKLM\\Tovra\0Other]\n", 19), 4},  // NUL in a name
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        std::vector<RegFileKey> keys;
        RegFileError error;
        EXPECT_FALSE(ParseRegFile(test.text, &keys, &error));
        EXPECT_EQ(test.line, error.line);
        EXPECT_FALSE(error.message.empty());
    }
}

// WriteRegFile refuses a key path holding a line feed and, below, a value name holding a carriage
// return, because the format puts each name on one line.
TEST(RegFile, NamesWithLineBreaksAreNotExported) {
    RegFileKey key;
    key.path = *ParseKeyPath("HKLM\\A\nB");
    std::string text;
    std::string error;
    EXPECT_FALSE(WriteRegFile({key}, &text, &error));
    EXPECT_NE(std::string::npos, error.find("line break"));

    key.path = *ParseKeyPath("HKLM\\A");
    key.values = {Value("x\ry", platform::REG_SZ, {0})};
    EXPECT_FALSE(WriteRegFile({key}, &text, &error));
}

// Roots are matched without regard to case, in short or long form, while the rest of the path
// keeps its case. Only the three roots used here are known, so HKEY_USERS is refused, as are a
// path with no root and one with a leading backslash.
TEST(RegFile, KeyPaths) {
    struct Case {
        const char* text;
        const char* fullName;
    };
    const Case cases[] = {
        {"HKLM", "HKEY_LOCAL_MACHINE"},
        {"hkcu\\Software", "HKEY_CURRENT_USER\\Software"},
        {"HKEY_CLASSES_ROOT\\.txt", "HKEY_CLASSES_ROOT\\.txt"},
        {"Hkey_Local_Machine\\A\\B", "HKEY_LOCAL_MACHINE\\A\\B"},
    };
    for (const Case& test : cases) {
        const std::optional<KeyPath> path = ParseKeyPath(test.text);
        ASSERT_TRUE(path) << test.text;
        EXPECT_EQ(test.fullName, path->FullName());
    }
    for (const char* text : {"", "HKLMX\\A", "HKEY_USERS\\A", "SOFTWARE\\A", "\\HKLM"})
        EXPECT_FALSE(ParseKeyPath(text)) << text;
}

}  // namespace
}  // namespace regtool
