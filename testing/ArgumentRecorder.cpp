// A program that records the arguments it was started with.
#include "testing/ArgumentRecorder.h"

#include "testing/FileText.h"

namespace testing_support {

void WriteArgumentRecorder(const std::filesystem::path& program, const std::filesystem::path& record) {
    WriteFileText(program, "#!/bin/sh\n{ printf '%s' \"$#\"; for argument; do printf '|%s' \"$argument\"; done; } > '" +
                               record.string() + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

}  // namespace testing_support
