// The `registry` page command: reading and writing the settings registry.
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "webconfig/TclCommandParts.h"
#include "webconfig/TclCommands.h"
#include "webconfig/WebLog.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace webconfig {
namespace {

// The variable that SetReturn is given with each call's outcome: "OK" on success, otherwise the
// failure text built by the method that failed.
constexpr char kResultVariable[] = "registry_result";

// kRead opens an existing key read-only, kWrite opens an existing key for reading and writing
// (used by the deletes), and kCreate makes the key when it is missing (used by every write of a
// value).
enum class OpenMode { kRead, kWrite, kCreate };

// A key opened for one command, closed when the command ends.
class OpenedKey {
public:
    OpenedKey() = default;
    // Closes whatever handle Out() received, also when the open failed and the handle stayed 0;
    // copying is deleted so that one handle has a single owner.
    ~OpenedKey() { platform::CloseRegKey(m_key); }
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;

    // Handed to the platform open and create calls, which fill the handle in.
    platform::HKEY* Out() { return &m_key; }
    platform::HKEY Get() const { return m_key; }

private:
    // Stays 0 until an open or create call succeeds.
    platform::HKEY m_key = 0;
};

// Opens a page's registry path: "HKEY_CURRENT_USER\..." below that root,
// "HKEY_LOCAL_MACHINE\..." or any other path below HKEY_LOCAL_MACHINE.
bool OpenRegistry(const std::string& path, OpenMode mode, OpenedKey* key) {
    constexpr std::string_view kCurrentUser = "HKEY_CURRENT_USER\\";
    constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE\\";
    platform::HKEY root = platform::HKEY_LOCAL_MACHINE;
    std::string_view subkey = path;
    // The prefix is matched without regard to case and includes its backslash. For example,
    // "hkey_current_user\Software\X" opens "Software\X" below HKEY_CURRENT_USER, and a bare
    // "Software\X" opens below HKEY_LOCAL_MACHINE.
    if (platform::StartsWithIgnoringCase(subkey, kCurrentUser)) {
        root = platform::HKEY_CURRENT_USER;
        subkey.remove_prefix(kCurrentUser.size());
    } else if (platform::StartsWithIgnoringCase(subkey, kLocalMachine)) {
        subkey.remove_prefix(kLocalMachine.size());
    }
    // Copied into a std::string because the platform calls take a NUL-terminated name and a
    // string_view does not carry one.
    const std::string name(subkey);
    switch (mode) {
    case OpenMode::kRead:
        return platform::OpenRegKey(root, name.c_str(), platform::KEY_READ, key->Out()) == platform::kRegSuccess;
    case OpenMode::kWrite:
        return platform::OpenRegKey(root, name.c_str(), platform::KEY_WRITE | platform::KEY_READ, key->Out()) ==
               platform::kRegSuccess;
    case OpenMode::kCreate:
        return platform::CreateRegKey(root, name.c_str(), platform::KEY_WRITE | platform::KEY_READ, key->Out(),
                                      nullptr) == platform::kRegSuccess;
    }
    // Reached only when mode holds a value outside the enumeration.
    return false;
}

// Copies at most four bytes into a zeroed number. Shorter data leave the remaining bytes zero,
// empty data give 0, and longer data are cut to their first four bytes.
std::uint32_t DwordOf(const platform::RegValue& value) {
    std::uint32_t number = 0;
    std::memcpy(&number, value.data.data(), std::min<size_t>(value.data.size(), sizeof number));
    return number;
}

// The text of a string value, up to its first NUL.
std::string TextOf(const std::vector<std::uint8_t>& data, size_t start = 0) {
    // Stops at the first NUL or at the end of the data, so a value stored without a terminator
    // still yields all of its text; a start at or past the end gives an empty string.
    std::string text;
    for (size_t i = start; i < data.size() && data[i] != 0; ++i)
        text += static_cast<char>(data[i]);
    return text;
}

// The strings of a REG_MULTI_SZ value, up to its empty string.
std::vector<std::string> StringsOf(const std::vector<std::uint8_t>& data) {
    // Each string moves start past its text and its NUL. For example, "ab\0c\0\0" gives "ab" at 0
    // and "c" at 3, then an empty string at 5 ends the loop. An empty string anywhere in the value
    // ends the list.
    std::vector<std::string> strings;
    for (size_t start = 0; start < data.size();) {
        std::string text = TextOf(data, start);
        if (text.empty())
            break;
        start += text.size() + 1;
        strings.push_back(std::move(text));
    }
    return strings;
}

// One call of the command, with its words as texts.
class RegistryCall {
public:
    // objv[0] is the command's own name and is skipped, so m_words[0] is the option, [1] the path,
    // [2] the name and [3] the fourth word, if any.
    RegistryCall(CommandContext& context, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
        : m_context(context), m_interp(interp) {
        for (int i = 1; i < objc; ++i)
            m_words.emplace_back(Tcl_GetString(objv[i]));
    }

    // Finds the option in a fixed table and runs it only when the word count matches exactly. For
    // example, "registry read path value var" gives four words, as "read" needs. RegistryCommand
    // admits only three or four words, so m_words[0] always exists here.
    int Run() {
        // Each option with the number of words it takes (its own included).
        struct Option {
            const char* name;
            size_t words;
            int (*run)(RegistryCall& call);
        };
        // The lambdas capture nothing, so each converts to the plain function pointer the table
        // holds.
        static constexpr Option kOptions[] = {
            {"read_keys", 3, [](RegistryCall& call) { return call.ReadKeys(false); }},
            {"read_keys_recursive", 3, [](RegistryCall& call) { return call.ReadKeys(true); }},
            {"read_values", 3, [](RegistryCall& call) { return call.ReadValues(); }},
            {"read", 4, [](RegistryCall& call) { return call.Read(); }},
            {"write_string", 4, [](RegistryCall& call) { return call.WriteString(); }},
            {"write_multi", 4, [](RegistryCall& call) { return call.WriteMulti(); }},
            {"write_dword", 4, [](RegistryCall& call) { return call.WriteDword(); }},
            {"delete_value", 3, [](RegistryCall& call) { return call.DeleteValue(); }},
            {"delete_key", 3, [](RegistryCall& call) { return call.DeleteKey(); }},
        };
        const std::string& option = m_words[0];
        for (const Option& known : kOptions) {
            // A wrong count goes to InvalidArguments, which leaves the result variable unchanged,
            // unlike an unknown option.
            if (option == known.name)
                return m_words.size() == known.words ? known.run(*this) : InvalidArguments();
        }
        // An unknown option is reported on the page and also through the result variable.
        WriteToPage(m_context, "[ERROR: registry: Unrecognized option '" + option + "']\n");
        return Fail("Unrecognized option '" + option + "'!");
    }

    // Reports the mistake on the page and makes the command's Tcl result 0 while still returning
    // TCL_OK, so the page's script goes on running; the result variable is not set.
    int InvalidArguments() {
        WriteToPage(m_context, "[ERROR: registry: Invalid number of arguments!]\n");
        Tcl_SetObjResult(m_interp, Tcl_NewIntObj(0));
        return TCL_OK;
    }

private:
    // Valid only after the count check in Run; every option takes at least three words.
    const std::string& Path() const { return m_words[1]; }
    const std::string& Name() const { return m_words[2]; }

    void Trace(const char* operation, const std::string& third) {
        if (m_context.debug)
            m_context.log->Printf("registry_%s(path=`%s`,name=`%s`,arg=`%s`)", operation, Path().c_str(),
                                  Name().c_str(), third.c_str());
    }

    int Succeed() {
        if (m_context.debug)
            m_context.log->Printf("SetReturn(OK)");
        return SetReturn(m_interp, kResultVariable, "OK", true);
    }

    int Fail(const std::string& text) {
        if (m_context.debug)
            m_context.log->Printf("SetReturn(%s)", text.c_str());
        return SetReturn(m_interp, kResultVariable, text, false);
    }

    int OpenFailed() { return Fail("Unable to open registry path \"" + Path() + "\"!"); }

    // Only an empty name is refused; any other text is used as a Tcl variable name.
    bool CheckVariableName(const std::string& name) { return !name.empty(); }

    // Sets array(element) for every subkey below key, names relative to the
    // command's path joined by backslashes; false when listing fails.
    bool WalkRegistryKeys(platform::HKEY key, const std::string& prefix, bool recursive, const std::string& array) {
        // Enumerates by index until the platform reports no more items. With recursion, each
        // subkey is opened read-only and walked with its element as prefix: a subkey "A" holding
        // "B" sets array(A) and array(A\B) to 1. An error ends the whole walk with false, but the
        // elements already set remain.
        for (std::uint32_t index = 0;; ++index) {
            std::string name;
            const std::uint32_t result = platform::ReadRegKeyName(key, index, &name);
            if (result == platform::kRegNoMoreItems)
                return true;
            if (result != platform::kRegSuccess)
                return false;
            const std::string element = prefix.empty() ? name : prefix + "\\" + name;
            Tcl_SetVar2(m_interp, array.c_str(), element.c_str(), "1", 0);
            if (!recursive)
                continue;
            // Closed at the end of each iteration, so one handle per level of depth is open at a
            // time.
            OpenedKey subkey;
            if (platform::OpenRegKey(key, name.c_str(), platform::KEY_READ, subkey.Out()) != platform::kRegSuccess ||
                !WalkRegistryKeys(subkey.Get(), element, true, array))
                return false;
        }
    }

    // Here the second word names the Tcl array that receives the subkeys, not a registry value.
    int ReadKeys(bool recursive) {
        Trace(recursive ? "read_keys_recursive" : "read_keys", "");
        if (!CheckVariableName(Name()))
            return Fail("NULL variable name!");
        OpenedKey key;
        if (!OpenRegistry(Path(), OpenMode::kRead, &key))
            return OpenFailed();
        if (!WalkRegistryKeys(key.Get(), "", recursive, Name()))
            return Fail("WalkRegistryKeys failed on path \"" + Path() + "\"!");
        return Succeed();
    }

    int ReadValues() {
        Trace("read_values", "");
        if (!CheckVariableName(Name()))
            return Fail("NULL variable name!");
        OpenedKey key;
        if (!OpenRegistry(Path(), OpenMode::kRead, &key))
            return OpenFailed();
        // Each value becomes an element of the array Name(), named after the value. A type other
        // than DWORD or string is stored as a placeholder text, so one unsupported value does not
        // fail the call.
        for (std::uint32_t index = 0;; ++index) {
            platform::RegValue value;
            const std::uint32_t result = platform::ReadRegValueAt(key.Get(), index, &value);
            if (result == platform::kRegNoMoreItems)
                break;
            if (result != platform::kRegSuccess)
                return Fail("Unable to read value for '" + std::to_string(index) + "'!");
            std::string text;
            if (value.type == platform::REG_DWORD)
                text = std::to_string(DwordOf(value));
            else if (value.type == platform::REG_SZ)
                text = TextOf(value.data);
            else
                text = "<Unsupported data type! (" + std::to_string(value.type) + ")>";
            Tcl_SetVar2(m_interp, Name().c_str(), value.name.c_str(), text.c_str(), 0);
        }
        return Succeed();
    }

    // Takes four words: the path, the value's name and the Tcl variable that receives its data.
    int Read() {
        const std::string& variable = m_words[3];
        if (m_context.debug)
            m_context.log->Printf("registry_read(path=`%s`,value=`%s`,var=`%s`)", Path().c_str(), Name().c_str(),
                                  variable.c_str());
        if (!CheckVariableName(variable))
            return Fail("NULL variable name!");
        OpenedKey key;
        if (!OpenRegistry(Path(), OpenMode::kRead, &key))
            return OpenFailed();
        platform::RegValue value;
        if (platform::ReadRegValue(key.Get(), Name().c_str(), &value) != platform::kRegSuccess)
            return Fail("Unable to read value for '" + Name() + "'!");
        switch (value.type) {
        case platform::REG_DWORD:
            Tcl_SetVar(m_interp, variable.c_str(), std::to_string(DwordOf(value)).c_str(), 0);
            return Succeed();
        case platform::REG_SZ:
            Tcl_SetVar(m_interp, variable.c_str(), TextOf(value.data).c_str(), 0);
            return Succeed();
        case platform::REG_MULTI_SZ:
            // The variable is unset first, which clears an array or an earlier value of that name.
            // It is then set to "" so that an empty list yields "", and each string is appended as
            // a list element: "a b" and "c" give "{a b} c".
            Tcl_UnsetVar(m_interp, variable.c_str(), 0);
            Tcl_SetVar(m_interp, variable.c_str(), "", 0);
            for (const std::string& text : StringsOf(value.data))
                Tcl_SetVar(m_interp, variable.c_str(), text.c_str(), TCL_APPEND_VALUE | TCL_LIST_ELEMENT);
            return Succeed();
        default: {
            // The variable receives the message as well, and the call fails.
            const std::string text = "Unsupported data type (" + std::to_string(value.type) + ")!";
            Tcl_SetVar(m_interp, variable.c_str(), text.c_str(), 0);
            return Fail(text);
        }
        }
    }

    // Opens the path with kCreate, so a missing key is made before the value is written. The
    // data's size is passed as 32 bits.
    int SetValue(std::uint32_t type, const std::vector<std::uint8_t>& data) {
        OpenedKey key;
        if (!OpenRegistry(Path(), OpenMode::kCreate, &key))
            return OpenFailed();
        if (platform::SetRegValue(key.Get(), Name().c_str(), type, data.data(),
                                  static_cast<std::uint32_t>(data.size())) != platform::kRegSuccess)
            return Fail("Unable to set value \"" + Name() + "\"!");
        return Succeed();
    }

    int WriteString() {
        std::string_view text = m_words[3];
        Trace("write_string", m_words[3]);
        // One pair of outer braces is stripped: "{a b}" is stored as "a b", and "{a" as "a", but
        // "a}" stays unchanged. The NUL appended after the text is stored as part of the value.
        if (text.starts_with('{')) {
            text.remove_prefix(1);
            if (text.ends_with('}'))
                text.remove_suffix(1);
        }
        std::vector<std::uint8_t> data(text.begin(), text.end());
        data.push_back(0);
        return SetValue(platform::REG_SZ, data);
    }

    // The fourth word names a Tcl variable that holds a list; it is not the list itself. Each
    // element is followed by a NUL, and one more NUL ends the value: the list "a b" is stored as
    // "a\0b\0\0", and an empty list as two NULs.
    int WriteMulti() {
        const std::string& variable = m_words[3];
        Trace("write_multi", variable);
        if (!CheckVariableName(variable))
            return Fail("NULL variable name!");
        const char* list = Tcl_GetVar(m_interp, variable.c_str(), 0);
        if (list == nullptr)
            return Fail("Unable to get list \"" + variable + "\"!");
        int count = 0;
        const char** elements = nullptr;
        if (Tcl_SplitList(m_interp, list, &count, &elements) != TCL_OK)
            return Fail("Unable to get list elements!");
        std::vector<std::uint8_t> data;
        for (int i = 0; i < count; ++i) {
            data.insert(data.end(), elements[i], elements[i] + std::strlen(elements[i]));
            data.push_back(0);
        }
        // Tcl_SplitList returns its elements in one allocation, which is released here with
        // Tcl_Free.
        Tcl_Free(reinterpret_cast<char*>(elements));
        data.push_back(0);
        if (count == 0)
            data.push_back(0);
        return SetValue(platform::REG_MULTI_SZ, data);
    }

    int WriteDword() {
        Trace("write_dword", m_words[3]);
        int number = 0;
        // On a failed conversion, the page receives the error, and the result variable receives
        // the text used for a failed write.
        if (Tcl_GetInt(m_interp, m_words[3].c_str(), &number) != TCL_OK) {
            WriteToPage(m_context, "[ERROR: registry write_dword: Unable to convert to number!]\n");
            return Fail("Unable to set value \"" + Name() + "\"!");
        }
        // A negative number is stored as its 32-bit two's complement: -1 is read back as
        // 4294967295.
        const auto value = static_cast<std::uint32_t>(number);
        std::vector<std::uint8_t> data(sizeof value);
        std::memcpy(data.data(), &value, sizeof value);
        return SetValue(platform::REG_DWORD, data);
    }

    int DeleteValue() {
        Trace("delete_value", "");
        OpenedKey key;
        // kWrite does not create a key, so deleting from a missing key fails as an unopenable
        // path.
        if (!OpenRegistry(Path(), OpenMode::kWrite, &key))
            return OpenFailed();
        if (platform::DeleteRegValue(key.Get(), Name().c_str()) != platform::kRegSuccess)
            return Fail("Unable to delete value \"" + Name() + "\"!");
        return Succeed();
    }

    int DeleteKey() {
        Trace("delete_key", "");
        OpenedKey key;
        if (!OpenRegistry(Path(), OpenMode::kWrite, &key))
            return OpenFailed();
        // An empty name would name the key itself; only a subkey is deleted.
        if (Name().empty() || platform::DeleteRegTree(key.Get(), Name().c_str()) != platform::kRegSuccess)
            return Fail("Unable to delete key \"" + Name() + "\"!");
        return Succeed();
    }

    CommandContext& m_context;
    Tcl_Interp* m_interp;
    std::vector<std::string> m_words;  // the words after the command's name
};

}  // namespace

// data is the CommandContext that was registered with the command. objc counts the command's name,
// so 4 or 5 means three or four words; any other count is refused before Run reads m_words[0].
int RegistryCommand(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    RegistryCall call(*static_cast<CommandContext*>(data), interp, objc, objv);
    if (objc != 4 && objc != 5)
        return call.InvalidArguments();
    return call.Run();
}

}  // namespace webconfig
