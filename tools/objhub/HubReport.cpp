// What objhub prints about the hubs it learns of.
#include "HubReport.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjDirLock.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

// Held while one line and its newline are written, so lines from different threads never
// interleave.
std::mutex g_outputLock;

// Eight upper-case hex digits plus the terminator; 0x0A4E0002 becomes "0A4E0002".
std::string HexHost(uint32_t hostId) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", hostId);
    return text;
}

std::string HostLine(const CObjDirectoryBase& directory, uint32_t hostId) {
    const CRefString name = directory.GetHostName(hostId);
    return "host=" + HexHost(hostId) + " name=" + static_cast<const char*>(name) +
           " objects=" + DescribeObjects(directory, hostId);
}

}  // namespace

// Each line is flushed, so a reader on a pipe sees it as soon as it is printed.
void PrintLine(const std::string& line) {
    std::lock_guard hold(g_outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Gathers (type, index) pairs from every type of the host and sorts them by type, then by index.
// For example, (3,2), (2,1) and (3,1) print as "2.1,3.1,3.2".
std::string DescribeObjects(const CObjDirectoryBase& directory, uint32_t hostId) {
    std::vector<std::pair<uint32_t, int32_t>> references;
    CObjDirTypeEnum types = directory.EnumTypes(hostId);
    for (uint32_t type = 0; types.Next(type);) {
        CObjDirIterator objects = directory.EnumObjects(hostId, type);
        for (HNetObj object; objects.Next(object);)
            references.emplace_back(type, object.GetIndex());
    }
    std::sort(references.begin(), references.end());
    std::string text;
    for (const auto& [type, index] : references)
        text += (text.empty() ? "" : ",") + std::to_string(type) + "." + std::to_string(index);
    return text;
}

// The text argument is unused. Every event other than Gone prints an up line with the host's
// current name and objects.
void PrintHostChange(const CObjDirectoryBase& directory, uint32_t hostId, const char*, HostEvent event) {
    if (event == HostEvent::Gone) {
        PrintLine("down host=" + HexHost(hostId));
        return;
    }
    PrintLine("up " + HostLine(directory, hostId));
}

void PrintHosts() {
    std::vector<std::string> lines;
    {
        // Lines are built under the read lock and printed after it is released, so the directory
        // lock is not held while output is written.
        CObjDirReadLock directory;
        if (directory.IsValid()) {
            CObjDirEnum hosts = directory->EnumHosts();
            for (uint32_t hostId = 0; hosts.Next(hostId);) {
                // Host 0 is skipped, and so is any host with neither a name nor objects.
                if (hostId == 0 ||
                    (directory->GetHostName(hostId).IsEmpty() && DescribeObjects(*directory, hostId).empty()))
                    continue;
                lines.push_back("host " + HostLine(*directory, hostId));
            }
        }
    }
    // Sorting makes the answer independent of enumeration order; "end" closes it even when no host
    // line was printed.
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        PrintLine(line);
    PrintLine("end");
}

CEchoTraceSink::CEchoTraceSink(const std::vector<uint32_t>& modules) : CTraceSink(kTraceModuleCount) {
    // Module 0 is enabled whichever modules are chosen; the sink registers only after every module
    // is set.
    EnableModule(0, true);
    for (uint32_t module : modules)
        EnableModule(module, true);
    Register();
}

CEchoTraceSink::~CEchoTraceSink() { Unregister(); }

void CEchoTraceSink::Write(uint32_t, const char* line) {
    std::string text = line;
    // Trailing CR and LF are stripped because PrintLine adds its own newline.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    PrintLine("trace: " + text);
}
