// The lines that FTP sessions write to the server's log: one table of sources and texts for every
// session, so that each distinct command line a client gives is said (the log keeps what a person
// did) while one client's flood of lines stays within a few kilobytes a minute.
#pragma once

#include <cstdint>

#include "updateserver/ftp/ServerLog.h"

namespace updateserver {

// Formats like printf a line that the session of the client at `source` (an IPv4 address, host
// order) writes, and writes it to `log` as COutsideInputTexts says, with the count of the client's
// lines it did not say before it.
void LogSessionLine(ServerLog& log, uint32_t source, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace updateserver
