// The registry operators, on the registry the whole system shares. A key
// path begins with HKLM, HKCU or HKCR (exactly so), then '\' and the subkey
// path, or nothing for the root itself; any other path fails.
#include "installer/operators/Operands.h"
#include "installer/system/InstallerState.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cstring>

namespace ryq {
namespace {

using Operands = std::vector<Value>;

struct KeyPath {
    platform::HKEY root = 0;
    std::string subkey;
};

std::optional<KeyPath> ParseKeyPath(std::string_view path) {
    static constexpr struct {
        const char* prefix;
        platform::HKEY root;
    } kRoots[] = {{"HKLM", platform::HKEY_LOCAL_MACHINE},
                  {"HKCU", platform::HKEY_CURRENT_USER},
                  {"HKCR", platform::HKEY_CLASSES_ROOT}};
    for (const auto& root : kRoots) {
        if (path.substr(0, 4) != root.prefix)
            continue;
        if (path.size() == 4)
            return KeyPath{root.root, {}};
        if (path[4] != '\\')
            return std::nullopt;
        return KeyPath{root.root, std::string(path.substr(5))};
    }
    return std::nullopt;
}

// A key opened for the lifetime of this object; closed again at its end.
class OpenKey {
public:
    // Opens, or with create makes, the key at a script's key path.
    OpenKey(const Value& path, std::uint32_t access, bool create) {
        const std::optional<KeyPath> key = ParseKeyPath(TextOf(path));
        if (!key)
            return;
        const std::uint32_t result = create ? platform::CreateRegKey(key->root, key->subkey.c_str(), access, &m_key,
                                                                     nullptr)
                                            : platform::OpenRegKey(key->root, key->subkey.c_str(), access, &m_key);
        if (result != platform::kRegSuccess)
            m_key = 0;
    }
    ~OpenKey() {
        if (m_key != 0)
            platform::CloseRegKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    bool IsOpen() const { return m_key != 0; }
    platform::HKEY Handle() const { return m_key; }

private:
    platform::HKEY m_key = 0;
};

// A DWORD as an integer, a string without its terminating NULs; none otherwise.
std::optional<Value> ScriptValue(const platform::RegValue& stored) {
    if (stored.type == platform::REG_DWORD) {
        std::uint32_t number = 0;
        std::memcpy(&number, stored.data.data(), std::min<std::size_t>(stored.data.size(), sizeof number));
        return Value::Integer(number);
    }
    if (stored.type == platform::REG_SZ) {
        std::string text(stored.data.begin(), stored.data.end());
        const std::size_t end = text.find('\0');
        if (end != std::string::npos)
            text.resize(end);
        return Value::String(std::move(text));
    }
    return std::nullopt;
}

int GetValue(Interpreter& interpreter, Operands& operands) {
    std::optional<Value> value;
    const OpenKey key(operands[0], platform::KEY_READ, false);
    platform::RegValue stored;
    if (key.IsOpen() &&
        platform::ReadRegValue(key.Handle(), TextOf(operands[1]).c_str(), &stored) == platform::kRegSuccess)
        value = ScriptValue(stored);
    interpreter.Push(value.value_or(Value()));
    interpreter.Push(Value::Boolean(value.has_value()));
    return kGoOn;
}

// An integer as a DWORD of its low 32 bits, anything else as its text.
int SetValue(Interpreter& interpreter, Operands& operands) {
    const OpenKey key(operands[0], platform::KEY_WRITE, true);
    bool set = false;
    if (key.IsOpen()) {
        const std::string name = TextOf(operands[1]);
        if (IsInteger(operands[2])) {
            const std::uint32_t number = static_cast<std::uint32_t>(ToInteger(operands[2]));
            std::uint8_t bytes[sizeof number];
            std::memcpy(bytes, &number, sizeof number);
            set = platform::SetRegValue(key.Handle(), name.c_str(), platform::REG_DWORD, bytes, sizeof bytes) ==
                  platform::kRegSuccess;
        } else {
            const std::string text = TextOf(operands[2]);
            set = text.size() < platform::kMaxRegValueSize &&
                  platform::SetRegValue(key.Handle(), name.c_str(), platform::REG_SZ,
                                        reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                        static_cast<std::uint32_t>(text.size() + 1)) == platform::kRegSuccess;
        }
    }
    interpreter.Push(Value::Boolean(set));
    return kGoOn;
}

int DeleteValue(Interpreter& interpreter, Operands& operands) {
    const OpenKey key(operands[0], platform::KEY_WRITE, false);
    interpreter.Push(Value::Boolean(
        key.IsOpen() && platform::DeleteRegValue(key.Handle(), TextOf(operands[1]).c_str()) == platform::kRegSuccess));
    return kGoOn;
}

// Deletes a subkey with everything below it; an empty subkey is refused, so
// that no script removes a whole root by accident.
int DeleteKey(Interpreter& interpreter, Operands& operands) {
    const std::string subkey = TextOf(operands[1]);
    const OpenKey key(operands[0], platform::KEY_ALL_ACCESS, false);
    interpreter.Push(Value::Boolean(!subkey.empty() && key.IsOpen() &&
                                    platform::DeleteRegTree(key.Handle(), subkey.c_str()) == platform::kRegSuccess));
    return kGoOn;
}

int KeyExists(Interpreter& interpreter, Operands& operands) {
    const OpenKey key(operands[0], platform::KEY_READ, false);
    interpreter.Push(Value::Boolean(key.IsOpen()));
    return kGoOn;
}

}  // namespace

void AddRegistryOperators(Interpreter& interpreter) {
    AddOperatorTaking(interpreter, "reggetval", 2, GetValue);
    AddOperatorTaking(interpreter, "regsetval", 3, SetValue);
    AddOperatorTaking(interpreter, "regdelval", 2, DeleteValue);
    AddOperatorTaking(interpreter, "regdelkey", 2, DeleteKey);
    AddOperatorTaking(interpreter, "regkeyexists", 1, KeyExists);
}

}  // namespace ryq
