// Whole files read and written as text in one call, for tests that seed files or check what the
// code under test wrote.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path& path);
// Replaces the file with the text, making its folders first.
void WriteFileText(const std::filesystem::path& path, const std::string& text);

}  // namespace testing_support
