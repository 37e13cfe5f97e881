// What objhub prints: whole lines on standard output, one writer at a time. Other hubs show as
//   up host=0A4E0002 name=hubB objects=2.1,3.1,3.2,7.1     (announced or changed, its objects)
//   down host=0A4E0002                                      (restarted or fell silent)
// a fresh root's missing settings show once as "note: ...",
// the "list" command answers one "host ..." line per other hub the directory knows and "end",
// and trace lines of the chosen modules show as "trace: ...".
//
// Threading: any thread may print; the host callback runs on the thread that changes the
// directory, with its lock held.
#pragma once

#include "foundation/TraceSink.h"
#include "objects/directory/ObjDirectoryBase.h"

#include <cstdint>
#include <string>
#include <vector>

void PrintLine(const std::string& line);

// The objects of the host as "type.index" in ascending order, separated by commas.
std::string DescribeObjects(const CObjDirectoryBase& directory, uint32_t hostId);

// The directory's host callback: an "up" or "down" line.
void PrintHostChange(const CObjDirectoryBase& directory, uint32_t hostId, const char* text, HostEvent event);

// The answer to "list".
void PrintHosts();

// Prints the error lines and the lines of the given modules while it is registered.
class CEchoTraceSink final : public CTraceSink {
public:
    explicit CEchoTraceSink(const std::vector<uint32_t>& modules);
    ~CEchoTraceSink() override;

    void Write(uint32_t module, const char* line) override;
};
