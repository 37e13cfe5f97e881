// Script cases as data for the installer's tests: a script file that carries
// its own expectations in comment lines, which the script itself skips.
//
//   #> TEXT            one line of the expected transcript (TEXT and a line feed)
//   #= code N          the expected run code (0 when absent)
//   #< TEXT            one line of standard input for the script
//   #= OTHER ...       further expectations, kept for the runner that knows them
//
// The transcript is what the script wrote to standard output, with each
// message shown as "CAPTION: TEXT" and a line feed, in the order they came.
#pragma once

#include "installer/script/ScriptHost.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace ryq::testing {

struct ScriptCase {
    std::string name;  // the file name without its extension
    std::string script;
    std::string expectedTranscript;
    int expectedCode = 0;
    std::vector<std::string> input;
    // "#= " lines other than the code, without their "#= ".
    std::vector<std::string> expectations;
};

// Reads one case file; a file that cannot be read gives a case whose script is empty.
ScriptCase ReadScriptCase(const std::filesystem::path& file);

// The case files (*.ryq) of a folder, in name order.
std::vector<std::filesystem::path> CaseFiles(const std::filesystem::path& folder);

// A host that records the transcript, feeds input lines and sleeps no time.
class TranscriptHost final : public ScriptHost {
public:
    explicit TranscriptHost(std::vector<std::string> input = {}) : m_input(input.begin(), input.end()) {}

    void WriteOutput(std::string_view text) override { m_transcript.append(text); }
    void ShowMessage(std::string_view text, std::string_view caption) override;
    std::optional<std::string> ReadInputLine(std::size_t maxCharacters) override;
    void Sleep(std::uint32_t milliseconds) override { m_slept += milliseconds; }

    const std::string& Transcript() const { return m_transcript; }
    std::uint64_t Slept() const { return m_slept; }

private:
    std::string m_transcript;
    std::deque<std::string> m_input;
    std::uint64_t m_slept = 0;
};

}  // namespace ryq::testing
