// Extraction of payload from the installer's own archive: one file entry, or
// a directory entry with everything below it, to a place named by the script.
#pragma once

#include <string>
#include <string_view>

namespace ryq {

// Opens the archive at archivePath (closed again before returning), finds
// entryPath from its root (names compare without case) and extracts it to
// the script path destination:
// - a file goes into destination when that is an existing directory (under
//   the entry's own name), else becomes destination; an existing read-only
//   file is not replaced;
// - a directory needs destination to be a directory, which is made with all
//   missing directories above it, and then every entry in it is extracted the
//   same way, in archive order; the first failure ends the extraction.
// Each file is written under a temporary name and renamed into place, so a
// failure leaves any older file intact. False on any failure.
bool ExtractFromArchive(const std::string& archivePath, std::string_view entryPath, std::string_view destination);

}  // namespace ryq
