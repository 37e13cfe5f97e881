// Extracting archive entries to disk.
#include "installer/system/Extraction.h"

#include "installer/system/ScriptPaths.h"
#include "platform/Paths.h"
#include "updateserver/archive/FileArchiveReader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ryq {
namespace {

namespace fs = std::filesystem;

// The name under which `name` goes into directory: an existing entry of that
// name in another case, else the name itself.
std::string NameInDirectory(const std::string& directory, const std::string& name) {
    // FindEntryIgnoringCase supplies an existing entry's own spelling, so extracting "Readme" into
    // a directory that holds "README" targets that file instead of adding a second one.
    return directory + "/" + platform::FindEntryIgnoringCase(directory, name).value_or(name);
}

// Archive entries carry no mark for programs: a file that begins like a
// program of this system (an ELF image or a "#!" script) is made executable
// by whoever may read it.
void MarkProgram(const std::string& path) {
    char start[4] = {};
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        const std::size_t read = std::fread(start, 1, sizeof start, file);
        std::fclose(file);
        // An ELF image needs all four leading bytes read; a "#!" script needs only the first two.
        const bool isProgram = (read == 4 && std::memcmp(start,
                                                         "\x7f"
                                                         "ELF",
                                                         4) == 0) ||
                               (read >= 2 && start[0] == '#' && start[1] == '!');
        if (!isProgram)
            return;
    }
    std::error_code error;
    const fs::perms current = fs::status(path, error).permissions();
    if (error)
        return;
    // Only the execute bits whose read bits are already set are added: rw-r----- becomes
    // rwxr-x---. A failure of status or permissions leaves the file as it is.
    fs::perms executable = fs::perms::none;
    if ((current & fs::perms::owner_read) != fs::perms::none)
        executable |= fs::perms::owner_exec;
    if ((current & fs::perms::group_read) != fs::perms::none)
        executable |= fs::perms::group_exec;
    if ((current & fs::perms::others_read) != fs::perms::none)
        executable |= fs::perms::others_exec;
    fs::permissions(path, executable, fs::perm_options::add, error);
}

bool ExtractNode(const archive::FileArchiveReader& reader, const archive::ArchiveNode& node,
                 const std::string& destination) {
    const platform::FileInfo info = platform::QueryFile(destination);
    // A file entry extracted onto an existing directory goes inside that directory under its own
    // name.
    if (!node.IsDirectory()) {
        std::string target = destination;
        if (info.kind == platform::FileKind::kDirectory)
            target = NameInDirectory(destination, node.Name());
        const platform::FileInfo targetInfo = platform::QueryFile(target);
        // An existing directory or read-only file at the target is left untouched, and the
        // extraction fails.
        if (targetInfo.kind == platform::FileKind::kDirectory || targetInfo.readOnly)
            return false;
        if (!reader.Copy(node.FullPath(), target))
            return false;
        MarkProgram(target);
        return true;
    }
    // A directory entry needs its destination missing or already a directory; the error from
    // create_directories is not read, because the QueryFile that follows decides.
    if (info.kind != platform::FileKind::kMissing && info.kind != platform::FileKind::kDirectory)
        return false;
    std::error_code error;
    fs::create_directories(destination, error);
    if (platform::QueryFile(destination).kind != platform::FileKind::kDirectory)
        return false;
    // Children are extracted depth first and the first failure stops the rest; whatever was
    // written before it stays on disk.
    for (const auto& child : node.Children()) {
        if (!ExtractNode(reader, *child, NameInDirectory(destination, child->Name())))
            return false;
    }
    return true;
}

}  // namespace

bool ExtractFromArchive(const std::string& archivePath, std::string_view entryPath, std::string_view destination) {
    // The destination becomes a native path first; once the archive is open, it is closed again
    // whether or not the entry was found and extracted.
    const std::optional<std::string> target = NativePath(destination);
    if (!target)
        return false;
    archive::FileArchiveReader reader;
    if (!reader.Open(archivePath))
        return false;
    const archive::ArchiveNode* node = reader.Find(entryPath);
    const bool extracted = node != nullptr && ExtractNode(reader, *node, *target);
    reader.Close();
    return extracted;
}

}  // namespace ryq
