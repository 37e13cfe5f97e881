// The mkarc command line.
#include "updateserver/mkarc/MkArc.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "updateserver/archive/FileArchiveReader.h"

namespace mkarc {

namespace fs = std::filesystem;

namespace {

// Printed to err on every command-line mistake (exit 2) and to out for --help.
constexpr const char* kUsage =
    "usage: mkarc OUT --stub PROGRAM [--base DIR] [--store] FILE_OR_FOLDER...\n"
    "       mkarc --list FILE\n"
    "\n"
    "Writes OUT: a copy of PROGRAM with an archive of the files appended, which\n"
    "the program finds at the end of its own file. Folders are packed whole.\n"
    "Entries are named by their path relative to DIR (default: the current\n"
    "folder), with '\\' between folders. Content is compressed unless that does\n"
    "not make it smaller; --store keeps every file as it is.\n"
    "--list shows the entries of the archive at the end of FILE.\n";

// The entry path of file relative to base, or empty when it lies outside.
std::string EntryPathOf(const fs::path& file, const fs::path& base) {
    // Both paths are resolved first, so links and ".." parts do not mislead the comparison. A file
    // outside base gets a relative path starting with "..": base /t/site and file /t/outside.txt
    // give "../outside.txt", so the result is empty.
    const fs::path relative = fs::weakly_canonical(file).lexically_relative(fs::weakly_canonical(base));
    if (relative.empty() || *relative.begin() == "..")
        return {};
    std::string path;
    for (const fs::path& component : relative)
        path += (path.empty() ? "" : "\\") + component.string();
    return path;
}

// Only shapes the message when OUT is missing and the first argument is one of these options.
bool IsPackOption(const std::string& argument) {
    return argument == "--stub" || argument == "--base" || argument == "--store";
}

// Prints one line per file: size and stored size right-aligned in 10 columns, then the method,
// then the path. Returns 1 when the file holds no readable archive.
int List(const std::string& file, std::ostream& out, std::ostream& err) {
    archive::FileArchiveReader reader;
    if (!reader.Open(file)) {
        err << "mkarc: " << file << ": " << reader.OpenError() << "\n";
        return 1;
    }
    char line[64];
    for (const archive::ArchiveNode* node : reader.Files()) {
        const archive::EntryFixed& entry = node->Entry();
        std::snprintf(line, sizeof line, "%10u %10u %-7s ", entry.size, entry.storedSize,
                      entry.IsCompressed() ? "zlib" : "stored");
        out << line << node->FullPath() << "\n";
    }
    out << reader.Files().size() << (reader.Files().size() == 1 ? " entry\n" : " entries\n");
    return 0;
}

}  // namespace

// Entries are appended in argument order, and a folder's files follow in sorted path order.
bool CollectEntries(const std::vector<std::string>& paths, const std::string& base, StoreMode mode,
                    std::vector<PackEntry>& entries, std::string& why) {
    auto add = [&](const fs::path& file) {
        const std::string entryPath = EntryPathOf(file, base);
        if (entryPath.empty()) {
            why = "'" + file.string() + "' is not inside '" + base + "'";
            return false;
        }
        entries.push_back({entryPath, file.string(), mode});
        return true;
    };
    for (const std::string& path : paths) {
        std::error_code error;
        // status with an error code reports a missing path as not found instead of throwing, so it
        // lands in the "neither a file nor a folder" message.
        const fs::file_status status = fs::status(path, error);
        if (fs::is_regular_file(status)) {
            if (!add(path))
                return false;
            continue;
        }
        if (!fs::is_directory(status)) {
            why = "'" + path + "' is neither a file nor a folder";
            return false;
        }
        std::vector<fs::path> files;
        for (const auto& item : fs::recursive_directory_iterator(path, error)) {
            // Only regular files are packed. Folders get no entry of their own, so an empty folder
            // adds nothing.
            if (item.is_regular_file())
                files.push_back(item.path());
        }
        if (error) {
            why = "cannot read the folder '" + path + "': " + error.message();
            return false;
        }
        // Directory iteration order is unspecified; sorting gives the same archive on every run,
        // e.g. www/img/logo.png before www/index.htm.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            if (!add(file))
                return false;
        }
    }
    return true;
}

// Exit status is 2 for usage mistakes, 1 for failures while collecting or writing, and 0
// otherwise.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty()) {
        err << kUsage;
        return 2;
    }
    if (arguments[0] == "--help" || arguments[0] == "-h") {
        out << kUsage;
        return 0;
    }
    if (arguments[0] == "--list") {
        if (arguments.size() != 2) {
            err << kUsage;
            return 2;
        }
        return List(arguments[1], out, err);
    }
    std::string output = arguments[0], stub, base = ".";
    StoreMode mode = StoreMode::Smallest;
    std::vector<std::string> paths;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An option without its value, such as a trailing "--stub", falls through to the
        // unknown-option branch. A repeated option keeps its last value.
        if ((argument == "--stub" || argument == "--base") && i + 1 < arguments.size()) {
            (argument == "--stub" ? stub : base) = arguments[++i];
        } else if (argument == "--store") {
            mode = StoreMode::Stored;
        } else if (argument.starts_with("--")) {
            err << "mkarc: unknown option " << argument << "\n" << kUsage;
            return 2;
        } else {
            paths.push_back(argument);
        }
    }
    // OUT is positional and must come first; when it looks like a known option, the message says
    // so.
    if (output.starts_with("--")) {
        err << "mkarc: " << (IsPackOption(output) ? "the file to write comes before " : "unknown option ") << output
            << "\n"
            << kUsage;
        return 2;
    }
    if (stub.empty()) {
        err << "mkarc: --stub PROGRAM is missing\n" << kUsage;
        return 2;
    }
    std::vector<PackEntry> entries;
    std::string why;
    // With no FILE_OR_FOLDER arguments this succeeds with no entries, and an archive with no
    // entries is written.
    if (!CollectEntries(paths, base, mode, entries, why)) {
        err << "mkarc: " << why << "\n";
        return 1;
    }
    auto progress = [&out](const PackEntry& entry, const archive::EntryFixed& fixed) {
        out << "added " << entry.entryPath << " (" << fixed.size << " -> " << fixed.storedSize << " bytes)\n";
    };
    if (!WriteArchive(output, stub, entries, why, progress)) {
        err << "mkarc: " << why << "\n";
        return 1;
    }
    out << output << ": " << entries.size() << (entries.size() == 1 ? " entry\n" : " entries\n");
    return 0;
}

}  // namespace mkarc
