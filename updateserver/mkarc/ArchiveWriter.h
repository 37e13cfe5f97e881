// Writing an appended archive: a copy of a program followed by one data
// stream per file, the directory and the trailer, exactly as the archive
// reader reads them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updateserver/archive/ArchiveFormat.h"

namespace mkarc {

// How an entry's content is stored.
enum class StoreMode {
    Smallest,  // compressed unless that is not smaller than the content
    Stored,    // the content as it is
    Deflated,  // compressed even when that is larger
};

struct PackEntry {
    std::string entryPath;   // the path in the archive, '\' separated
    std::string sourcePath;  // the file on disk
    StoreMode mode = StoreMode::Smallest;
};

// Called after each entry is written, for progress lines.
using PackProgress = std::function<void(const PackEntry&, const archive::EntryFixed&)>;

// Writes stub followed by the archive of entries to output (through a
// temporary file renamed into place, with the stub's permissions). False,
// with the reason in why, when an entry path is refused, a file cannot be
// read, or the archive would pass the format's 4 GiB offset limit; output is
// then left as it was.
[[nodiscard]] bool WriteArchive(const std::string& output, const std::string& stub,
                                const std::vector<PackEntry>& entries, std::string& why,
                                const PackProgress& progress = {});

}  // namespace mkarc
