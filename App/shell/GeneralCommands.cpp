// The console's general commands: print, time, version, bye, MallocInfo and
// debug_only.
#include <cstring>
#include <ctime>

#include "foundation/Trace.h"
#include "objects/directory/RefCount.h"
#include "platform/Clock.h"
#include "platform/HeapFigures.h"
#include "shell/CommandList.h"
#include "shell/HubVersion.h"

namespace {

bool PrintCommand(ICommandContext&, CCommandOutput& output, const CCommandArg* args, uint32_t count) {
    // Each argument is followed by a space, so "print a b" writes "a b " and then a newline.
    for (uint32_t i = 0; i < count; ++i) {
        (void)output.Puts(args[i].text);
        (void)output.Puts(" ");
    }
    (void)output.Puts("\n");
    return true;
}

bool TimeCommand(ICommandContext&, CCommandOutput& output, const CCommandArg*, uint32_t) {
    const time_t now = platform::WallTime();
    // ctime_r needs at least 26 bytes and ends its text with a newline, which is why the format
    // adds none and the fallback brings its own.
    char text[32];
    if (ctime_r(&now, text) == nullptr)
        std::strcpy(text, "?\n");
    (void)output.Printf("Time: %s", text);
    return true;
}

bool VersionCommand(ICommandContext&, CCommandOutput& output, const CCommandArg*, uint32_t) {
    (void)output.Printf("TovraHub - %s\n", GetHubVersionText().c_str());
    return true;
}

bool ByeCommand(ICommandContext&, CCommandOutput& output, const CCommandArg*, uint32_t) {
    (void)output.Puts("Goodbye!\n");
    // Returning false asks the caller to end the session and stops the rest of the line.
    return false;
}

// The C library keeps no debug heap with block kinds here; its arena figures
// fill the lines: free chunks, the bytes in use from the heap, and the
// blocks mapped on their own.
bool MallocInfoCommand(ICommandContext&, CCommandOutput& output, const CCommandArg*, uint32_t) {
    const platform::HeapFigures heap = platform::ReadHeapFigures();
    struct Kind {
        const char* format;
        size_t bytes;
        size_t blocks;
    };
    // The five rows keep a fixed layout; only Free, Normal and Client carry figures, the other two
    // print zeros.
    const Kind kinds[] = {
        {"Free  : %d bytes in %d blocks\n", heap.freeBytes, heap.freeBlocks},
        {"Normal: %d bytes in %d blocks\n", heap.usedBytes, 0},
        {"CRT   : %d bytes in %d blocks\n", 0, 0},
        {"Ignore: %d bytes in %d blocks\n", 0, 0},
        {"Client: %d bytes in %d blocks\n", heap.mappedBytes, heap.mappedBlocks},
    };
    (void)output.Puts("Memory Usage:\n");
    size_t totalBytes = 0;
    size_t totalBlocks = 0;
    for (const Kind& kind : kinds) {
        (void)output.Printf(kind.format, static_cast<int>(kind.bytes), static_cast<int>(kind.blocks));
        // Totals add every row, so Total is the free, used and mapped bytes together.
        totalBytes += kind.bytes;
        totalBlocks += kind.blocks;
    }
    (void)output.Printf("Total : %d bytes in %d blocks\n", static_cast<int>(totalBytes), static_cast<int>(totalBlocks));
    (void)output.Printf("Allocated=%d, max=%d\n", static_cast<int>(heap.usedBytes + heap.mappedBytes),
                        static_cast<int>(heap.arenaBytes + heap.mappedBytes));
    (void)output.Printf("\nRefCount objects=%d\n", static_cast<int>(CRefCount::GetObjectCount()));
    return true;
}

// "assert" writes the assertion line; "crash" and "freeze" only announce
// themselves and leave the hub running.
bool DebugOnlyCommand(ICommandContext&, CCommandOutput& output, const CCommandArg* args, uint32_t count) {
    // Any count other than one, such as "debug_only assert now", falls through to the usage text.
    const char* what = count == 1 ? static_cast<const char*>(args[0].text) : "";
    if (std::strcmp(what, "assert") == 0) {
        (void)output.Puts("Forcing an application assert!\n");
        TraceAssertFailed(__FILE__, __LINE__);
    } else if (std::strcmp(what, "crash") == 0) {
        (void)output.Puts("Forcing an application crash!\n");
    } else if (std::strcmp(what, "freeze") == 0) {
        (void)output.Puts("Forcing an application freeze!\n");
    } else {
        (void)output.Puts("Use \"debug_only assert\" to generate an application assert\n");
        (void)output.Puts("Use \"debug_only crash\" to generate an application crash\n");
        (void)output.Puts("Use \"debug_only freeze\" to generate an application freeze.\n");
        (void)output.Puts("NOTE: This will crash the hub application!!! DO NOT USE!\n");
    }
    return true;
}

// Each record inserts itself into the hub list during static initialisation; that list ignores
// case, so "mallocinfo" also runs MallocInfo.
CConsoleCommand g_print(HubCommandList(), PrintCommand, "print", "print \"text\"", "Print text.");
CConsoleCommand g_time(HubCommandList(), TimeCommand, "time", "time", "Show current time.");
CConsoleCommand g_version(HubCommandList(), VersionCommand, "version", "version", "Get hub version");
CConsoleCommand g_bye(HubCommandList(), ByeCommand, "bye", "bye", "Close connection");
CConsoleCommand g_mallocInfo(HubCommandList(), MallocInfoCommand, "MallocInfo", "MallocInfo", "Get memory info");
CConsoleCommand g_debugOnly(HubCommandList(), DebugOnlyCommand, "debug_only", "debug_only assert|crash|freeze",
                            "Force an application assert!");

}  // namespace
