// The update server's debug log: when the environment variable "ARC2" names a
// file, debug lines of the archive reader and the HTTP server are appended to
// it, each starting with the source file's name and line; otherwise nothing
// is written. Programs that want the log open it once at start.
//
// Threading: DebugLine may be called from any thread; opening and closing
// belong to the program's start and end.
#pragma once

namespace archive {

// Opens the file named by "ARC2" for appending; nothing when it is not set.
void OpenDebugLogFromEnvironment();
void CloseDebugLog();

// Writes "NAME(LINE): " and the formatted message when the log is open.
void DebugLine(const char* sourceFile, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace archive

#define ARCHIVE_DEBUG(...) ::archive::DebugLine(__FILE__, __LINE__, __VA_ARGS__)
