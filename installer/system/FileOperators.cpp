// The file operators: queries, directories, copying, moving and deleting,
// times and versions. Paths are script paths (see ScriptPaths.h); a path that
// is refused behaves as one that does not exist.
#include "installer/operators/Operands.h"
#include "installer/system/InstallerState.h"
#include "installer/system/ScriptPaths.h"
#include "installer/system/VersionBlock.h"
#include "platform/Clock.h"
#include "platform/FileTimes.h"
#include "platform/Paths.h"
#include "platform/TemporaryFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace ryq {
namespace {

namespace fs = std::filesystem;
using Operands = std::vector<Value>;

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeAtUnixEpoch = 116444736000000000;
constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;

platform::FileInfo Query(const Value& path) {
    const std::optional<std::string> native = NativePath(TextOf(path));
    return native ? platform::QueryFile(*native) : platform::FileInfo{};
}

// Copies the file source to destination through a temporary file beside
// destination that is renamed into place, keeping source's permissions and
// last-write time; an existing read-only destination is not replaced.
bool CopyFileReplacing(const std::string& source, const std::string& destination) {
    if (platform::QueryFile(source).kind != platform::FileKind::kRegular)
        return false;
    const platform::FileInfo target = platform::QueryFile(destination);
    if (target.kind == platform::FileKind::kDirectory || target.readOnly)
        return false;
    const std::optional<std::string> made = platform::CreateUniqueFile(destination + ".ryq-");
    if (!made)
        return false;
    const std::string& temporary = *made;
    std::error_code error;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::permissions(temporary, fs::status(source, error).permissions(), error);
    if (!error)
        fs::last_write_time(temporary, fs::last_write_time(source, error), error);
    if (!error)
        fs::rename(temporary, destination, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

bool MoveFile(const std::string& source, const std::string& destination) {
    if (platform::QueryFile(source).kind == platform::FileKind::kMissing ||
        platform::QueryFile(destination).kind != platform::FileKind::kMissing)
        return false;
    if (std::rename(source.c_str(), destination.c_str()) == 0)
        return true;
    // Another file system: copy, then remove the original.
    if (errno != EXDEV || !CopyFileReplacing(source, destination))
        return false;
    return std::remove(source.c_str()) == 0;
}

bool DeleteFile(const std::string& path) {
    const platform::FileInfo info = platform::QueryFile(path);
    if (info.kind != platform::FileKind::kRegular || info.readOnly)
        return false;
    return std::remove(path.c_str()) == 0;
}

// Makes the folder with every missing folder above it; false, with the reason, when it is not
// a folder afterwards.
bool MakeDirectories(const std::string& path, std::string& why) {
    std::error_code error;
    fs::create_directories(path, error);
    if (platform::QueryFile(path).kind == platform::FileKind::kDirectory)
        return true;
    why = error ? error.message() : "a file of that name is in the way";
    return false;
}

// mkdir: a folder that cannot be made is also reported with the place it has on this system and
// the reason, as the script's own text can name it only by its Windows path.
void AddMakeDirectory(Interpreter& interpreter) {
    AddOperatorTaking(interpreter, "mkdir", 1, [](Interpreter& running, Operands& operands) {
        const std::string scriptPath = TextOf(operands[0]);
        const std::optional<std::string> native = NativePath(scriptPath);
        std::string why;
        const bool made = native && MakeDirectories(*native, why);
        if (native && !made)
            running.Host().ShowMessage("mkdir: cannot create " + scriptPath + " (" + *native + "): " + why,
                                       kMessageCaption);
        running.Push(Value::Boolean(made));
        return kGoOn;
    });
}

std::int64_t LastWriteFileTime(const std::string& path) {
    platform::FileTimePoint lastWrite;
    if (!platform::GetLastWriteTime(path, lastWrite))
        return 0;
    return kFileTimeAtUnixEpoch + lastWrite.seconds * kFileTimeUnitsPerSecond + lastWrite.nanoseconds / 100;
}

std::string FileTimeText(std::int64_t fileTime) {
    const std::time_t seconds = static_cast<std::time_t>((fileTime - kFileTimeAtUnixEpoch) / kFileTimeUnitsPerSecond);
    std::tm local{};
    if (!platform::LocalTime(seconds, &local))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d %2.2d:%2.2d:%2.2d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Enters an operator of one path operand that pushes what test answers.
template <class Test>
void AddPathTest(Interpreter& interpreter, const char* name, Test test) {
    AddOperatorTaking(interpreter, name, 1, [test](Interpreter& running, Operands& operands) {
        const std::optional<std::string> native = NativePath(TextOf(operands[0]));
        running.Push(Value::Boolean(native && test(*native)));
        return kGoOn;
    });
}

// Enters an operator of two path operands that pushes what action answers.
template <class Action>
void AddTwoPathAction(Interpreter& interpreter, const char* name, Action action) {
    AddOperatorTaking(interpreter, name, 2, [action](Interpreter& running, Operands& operands) {
        const std::optional<std::string> source = NativePath(TextOf(operands[0]));
        const std::optional<std::string> destination = NativePath(TextOf(operands[1]));
        running.Push(Value::Boolean(source && destination && action(*source, *destination)));
        return kGoOn;
    });
}

}  // namespace

void AddFileOperators(Interpreter& interpreter) {
    AddPathTest(interpreter, "exists",
                [](const std::string& path) { return platform::QueryFile(path).kind != platform::FileKind::kMissing; });
    AddPathTest(interpreter, "isdir", [](const std::string& path) {
        return platform::QueryFile(path).kind == platform::FileKind::kDirectory;
    });
    AddPathTest(interpreter, "isfile", [](const std::string& path) {
        const platform::FileKind kind = platform::QueryFile(path).kind;
        return kind != platform::FileKind::kMissing && kind != platform::FileKind::kDirectory;
    });
    // The low 32 bits of the size; -1 for a file that is missing.
    AddOperatorTaking(interpreter, "filesize", 1, [](Interpreter& running, Operands& operands) {
        const platform::FileInfo info = Query(operands[0]);
        running.Push(Value::Integer(
            info.kind == platform::FileKind::kMissing ? -1 : static_cast<std::int64_t>(info.size & 0xFFFFFFFFu)));
        return kGoOn;
    });
    AddMakeDirectory(interpreter);
    AddPathTest(interpreter, "rmdir", [](const std::string& path) {
        return platform::QueryFile(path).kind == platform::FileKind::kDirectory && ::rmdir(path.c_str()) == 0;
    });
    AddTwoPathAction(interpreter, "filecopy", CopyFileReplacing);
    AddTwoPathAction(interpreter, "filemove", MoveFile);
    AddPathTest(interpreter, "filedelete", DeleteFile);
    AddOperatorTaking(interpreter, "filetime", 1, [](Interpreter& running, Operands& operands) {
        const std::optional<std::string> native = NativePath(TextOf(operands[0]));
        running.Push(Value::Integer(native ? LastWriteFileTime(*native) : 0));
        return kGoOn;
    });
    AddOperatorTaking(interpreter, "filetimetostr", 1, [](Interpreter& running, Operands& operands) {
        return PushText(running, FileTimeText(ToInteger(operands[0])));
    });
    // 0 for a file that is missing or carries no version block.
    AddOperatorTaking(interpreter, "fileversion", 1, [](Interpreter& running, Operands& operands) {
        const std::optional<std::string> native = NativePath(TextOf(operands[0]));
        const std::optional<std::uint64_t> version = native ? ReadFileVersion(*native) : std::nullopt;
        running.Push(Value::Integer(static_cast<std::int64_t>(version.value_or(0))));
        return kGoOn;
    });
}

}  // namespace ryq
