// Processes from /proc, ended by signal.
#include "platform/Processes.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The program's file name of a process: the target of its exe link, else its command name
// (which the kernel cuts to 15 characters).
std::string ProgramName(const fs::path& folder) {
    std::error_code error;
    std::string path = fs::read_symlink(folder / "exe", error).string();
    if (!error && !path.empty()) {
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        return path.substr(path.rfind('/') + 1);
    }
    std::ifstream comm(folder / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> entries;
    std::error_code error;
    // Stepped with an error code: a process that ends during the walk must not end it.
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        ProcessEntry process;
        process.id = static_cast<ProcessId>(std::stol(name));
        process.programName = ProgramName(entry->path());
        if (!process.programName.empty())
            entries.push_back(std::move(process));
    }
    return entries;
}

ProcessId CurrentProcessId() { return ::getpid(); }

ProcessId ParentProcessId() { return ::getppid(); }

bool EndProcess(ProcessId id, EndHow how) { return ::kill(id, how == EndHow::kClose ? SIGTERM : SIGKILL) == 0; }

}  // namespace platform
