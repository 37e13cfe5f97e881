// A program for the tests of code that starts programs: a shell script that writes how many
// arguments it was given and each of them, joined by '|' ("2|a b|c"), into a record file, so a
// test sees exactly what reached the program.
#pragma once

#include <filesystem>

namespace testing_support {

// Writes the script at `program`, runnable by its owner, recording into `record`.
void WriteArgumentRecorder(const std::filesystem::path& program, const std::filesystem::path& record);

}  // namespace testing_support
