// CConfigReader: reads the hub's text configuration file. The host section (H, B, A lines) gives
// the defaults of the host id and the base and advertisement ports; the body creates the studios
// with their hybrids and number maps, the configured desk consoles, the configured phone lines and
// the simulated switching device, and sets the AP port.
//
// Use: SetFileName, Open, ParseHostInfo, then ParseConfig, which goes on from the line where
// ParseHostInfo stopped and closes the file.
//
// Threading: one thread. ParseConfig creates studios and consoles, so start-up runs it on the
// "CApplication" thread after the line manager exists and before the studios are registered.
#pragma once

#include "shell/startup/ConfigLines.h"

#include <cstdio>
#include <string>

class CHubConfiguration;

class CConfigReader {
public:
    // File names of this length or more are refused.
    static constexpr size_t kMaxFileName = 256;

    explicit CConfigReader(CHubConfiguration& configuration) : m_configuration(configuration) {}
    ~CConfigReader();
    CConfigReader(const CConfigReader&) = delete;
    CConfigReader& operator=(const CConfigReader&) = delete;

    // Keeps the file's name; false (traced) when it is too long.
    [[nodiscard]] bool SetFileName(const char* name);
    // Opens the file; false (traced) when it cannot be opened.
    [[nodiscard]] bool Open();
    // Reads until H, B and A have each been seen or the file ends; false when no file is open or
    // a letter or digit line of another kind comes first.
    [[nodiscard]] bool ParseHostInfo();
    // Reads the rest of the file and closes it; false when no file is open.
    [[nodiscard]] bool ParseConfig();
    void Close();

    // Handles one body line (without its line end).
    void HandleBodyLine(const std::string& line);

private:
    // The next line without its line end; false at the end of the file. A line of more than
    // kMaxLineLength characters is skipped whole, with a trace.
    bool ReadLine(std::string& line);
    // Handles one host-section line; false for an unexpected letter or digit line.
    bool HandleHostLine(const std::string& line, bool seen[3]);

    void CreateStudio(const config_lines::StudioLine& studio);
    void CreateDesk(const config_lines::DeskLine& desk);
    void CreatePhoneLine(const std::vector<std::string>& numbers);

    CHubConfiguration& m_configuration;
    std::string m_fileName;
    std::FILE* m_pFile = nullptr;
};
