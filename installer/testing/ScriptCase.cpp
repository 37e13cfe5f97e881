// Reading script cases and recording what a script shows.
#include "installer/testing/ScriptCase.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace ryq::testing {

ScriptCase ReadScriptCase(const std::filesystem::path& file) {
    ScriptCase result;
    result.name = file.stem().string();
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    result.script = text.str();
    std::istringstream lines(result.script);
    for (std::string line; std::getline(lines, line);) {
        // The bare "#>" marker gives an empty transcript line, which is why std::min is used. "#=
        // code " must be tested before the general "#= " marker.
        if (line.rfind("#> ", 0) == 0 || line == "#>")
            result.expectedTranscript += line.substr(std::min<std::size_t>(3, line.size())) + "\n";
        else if (line.rfind("#< ", 0) == 0)
            result.input.push_back(line.substr(3));
        else if (line.rfind("#= code ", 0) == 0)
            result.expectedCode = std::stoi(line.substr(8));
        else if (line.rfind("#= ", 0) == 0)
            result.expectations.push_back(line.substr(3));
    }
    return result;
}

// The files are sorted so that cases run in the same order every time. The extension check is
// case-sensitive.
std::vector<std::filesystem::path> CaseFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".ryq")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void TranscriptHost::ShowMessage(std::string_view text, std::string_view caption) {
    m_transcript.append(caption).append(": ").append(text).append("\n");
}

// Returns nullopt once the queued lines run out. A line longer than maxCharacters is split: for
// "abcdef" with a limit of 4, this call returns "abcd" and the next call returns "ef".
std::optional<std::string> TranscriptHost::ReadInputLine(std::size_t maxCharacters) {
    if (m_input.empty())
        return std::nullopt;
    std::string line = m_input.front();
    if (line.size() > maxCharacters) {
        m_input.front() = line.substr(maxCharacters);
        line.resize(maxCharacters);
    } else {
        m_input.pop_front();
    }
    return line;
}

}  // namespace ryq::testing
